// Derived values and the pretty and compact layouts of the settings record.
#include "config/config.hpp"

#include "json/writer.hpp"

#include <cmath>
#include <limits>

namespace caravell::config {
namespace {

constexpr double bytes_per_gigabyte = 1024.0 * 1024.0 * 1024.0;
constexpr double seconds_per_hour = 3600.0;
// 2^63: the first double that no longer fits; every double below it does.
constexpr double two_to_the_63 = 9223372036854775808.0;

} // namespace

std::int64_t saturating_truncate(double value) noexcept {
    // NaN compares false with everything, so it would pass both range checks below and reach a
    // cast that is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= two_to_the_63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // The comparison is strict because -2^63 itself fits, whereas 2^63 above does not.
    if (value < -two_to_the_63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t storage_limit_bytes(const Config& config) noexcept {
    // The default of 10.0 gives 10,737,418,240 bytes.
    return saturating_truncate(config.storage_limit_gb * bytes_per_gigabyte);
}

std::int64_t expiry_seconds(const Config& config) noexcept {
    // 1.5 hours give 5400. Ages under one second truncate to 0, as 0.0001 hours (0.36 s) does, and
    // that disables expiry.
    return saturating_truncate(config.file_expiration_hours * seconds_per_hour);
}

std::string format_config_pretty(const Config& config) {
    std::string out;
    // The constant covers the fixed text and the numbers. It only saves reallocations, since the
    // string still grows if needed.
    out.reserve(160 + config.bind_host.size());
    out += "{\n  \"storage_limit_gb\": ";
    json::append_double(out, config.storage_limit_gb);
    out += ",\n  \"file_expiration_hours\": ";
    json::append_double(out, config.file_expiration_hours);
    out += ",\n  \"max_upload_bytes\": ";
    json::append_integer(out, config.max_upload_bytes);
    out += ",\n  \"bind_host\": ";
    json::append_string(out, config.bind_host);
    out += ",\n  \"port\": ";
    json::append_integer(out, static_cast<std::uint64_t>(config.port));
    out += "\n}";
    return out;
}

std::string format_config_compact(const Config& config) {
    json::Writer writer(128 + config.bind_host.size());
    // The members are written in the same order as in the pretty layout, so a new field has to be
    // added to both functions.
    writer.begin_record()
        .member("storage_limit_gb", config.storage_limit_gb)
        .member("file_expiration_hours", config.file_expiration_hours)
        .member("max_upload_bytes", config.max_upload_bytes)
        .member("bind_host", config.bind_host)
        .member("port", config.port)
        .end_object();
    return writer.take();
}

} // namespace caravell::config
