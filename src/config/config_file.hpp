// The file config.json in the program's directory: loading, seeding and saving.
#pragma once

#include "config/config.hpp"

#include <filesystem>
#include <string>

namespace caravell::config {

/// Name of the settings file inside `base_dir` (and, as a seed, inside `web_dir`).
inline constexpr const char* config_file_name = "config.json";

/// Reads `base_dir`/config.json with `read_config`. A missing or unreadable file, one that is
/// not UTF-8, or any text the reader refuses gives the default `Config`. Never fails and
/// reports nothing.
Config load_config(const std::filesystem::path& base_dir);

/// When `base_dir` holds no config.json and `web_dir` (a different directory) holds a
/// readable one, copies its bytes unchanged into `base_dir`. Best effort: every failure is
/// ignored, and a copy that fails part-way is removed. Never creates a file from the defaults.
void seed_config_file(const std::filesystem::path& base_dir,
                      const std::filesystem::path& web_dir) noexcept;

/// Whether a save succeeded, and if not, why.
struct SaveResult {
    /// Empty on success; otherwise the system's description of the failure followed by
    /// " (os error N)", N being the system's error number, e.g.
    /// "Permission denied (os error 13)".
    std::string error;

    bool ok() const noexcept { return error.empty(); }
};

/// Writes `config` in the pretty layout to `base_dir`/config.json.
///
/// An existing file must be writable, or the save fails with that error and the file is left
/// as it was. The text goes to a temporary file beside the target, is flushed to disk and
/// renamed over the target, so a failure part-way never leaves a truncated file. When
/// config.json is a symbolic link, the file it points to is replaced and the link kept. When
/// the directory allows no new file but the file itself is writable, the file is overwritten
/// in place instead.
SaveResult save_config(const std::filesystem::path& base_dir, const Config& config);

} // namespace caravell::config
