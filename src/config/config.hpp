// The settings record, the values derived from it and its two JSON layouts.
#pragma once

#include <cstdint>
#include <string>

namespace caravell::config {

/// The five settings of the sharing server, with their defaults. No field is range-checked:
/// whatever was read is kept. The field order is the key order of every JSON text written
/// from a `Config`.
struct Config {
    /// Storage quota of the upload store, in units of 1024 * 1024 * 1024 bytes.
    double storage_limit_gb = 10.0;
    /// Age in hours after which stored files expire; a non-positive `expiry_seconds` disables
    /// expiry.
    double file_expiration_hours = 0.0;
    /// Largest accepted size of one uploaded file in bytes; exactly -1 means no limit.
    std::int64_t max_upload_bytes = -1;
    /// Host name or address the sharing server binds to; empty means "127.0.0.1".
    std::string bind_host = "127.0.0.1";
    /// First port the sharing server tries; 0 means 8080.
    std::uint16_t port = 8080;

    bool operator==(const Config&) const = default;
};

/// The quota in bytes: `storage_limit_gb` * 1024^3 in double precision, truncated toward zero
/// and saturated to the signed 64-bit range; NaN gives 0.
std::int64_t storage_limit_bytes(const Config& config) noexcept;

/// The expiry age in whole seconds: `file_expiration_hours` * 3600, truncated toward zero and
/// saturated to the signed 64-bit range; NaN gives 0.
std::int64_t expiry_seconds(const Config& config) noexcept;

/// Truncates `value` toward zero into the signed 64-bit range: values from 2^63 up give the
/// largest integer, values below -2^63 the smallest, and NaN gives 0.
std::int64_t saturating_truncate(double value) noexcept;

/// The layout of the file: "{", one line per field indented by two spaces as `"key": value`,
/// fields separated by ",", then a line with "}" and no line feed after it.
std::string format_config_pretty(const Config& config);

/// The same record as compact JSON with no white space at all.
std::string format_config_compact(const Config& config);

} // namespace caravell::config
