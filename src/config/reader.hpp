// The strict reader that turns a JSON text into a settings record.
#pragma once

#include "config/config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace caravell::config {

/// The record read, or why the text is not one.
struct ReadResult {
    /// Set when the text was read.
    std::optional<Config> config;
    /// When `config` is empty: what is wrong and where, e.g.
    /// "duplicate field `port` at line 1 column 20". Lines and columns count from 1; a column
    /// counts bytes.
    std::string error;
};

/// Reads `json_text` as a `Config`.
///
/// The text must be well-formed UTF-8 holding one JSON value, with only JSON white space
/// (space, tab, carriage return, line feed) around it; a byte-order mark is not skipped.
/// The value is either an object or an array:
/// - an object's members are matched by exact key against the five field names; a field
///   given twice is an error; other keys are skipped, but their values must be well-formed;
/// - an array holds up to five values in field order; a sixth is an error;
/// - absent fields keep their defaults.
/// `storage_limit_gb` and `file_expiration_hours` take any number (integers become the nearest
/// double; a number beyond the double range is an error), `max_upload_bytes` only an integer
/// in the signed 64-bit range, `port` only an integer from 0 to 65535, `bind_host` only a
/// string. Every other kind of value is a type error for every field.
ReadResult read_config(std::string_view json_text);

} // namespace caravell::config
