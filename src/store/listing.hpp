// One pass over a store directory that yields the facts the operations read from each entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace caravell::store {

/// What a directory listing tells about one entry.
struct Entry {
    /// The file name as UTF-8, every ill-formed sequence replaced by U+FFFD.
    std::string name;
    /// The directory joined with the entry's own (unconverted) file name.
    std::filesystem::path path;
    /// The entry's own size in bytes, not following a symbolic link.
    std::uint64_t size = 0;
    /// The entry's own last-modification time in whole seconds since 1970, rounded down;
    /// negative before 1970, when no age can be computed from it.
    std::int64_t modified_seconds = 0;
    /// The path names a directory, following symbolic links.
    bool is_folder = false;
    /// The entry itself, not following links, is neither a directory nor a symbolic link.
    bool is_plain_file = false;
    /// The entry itself is a symbolic link.
    bool is_link = false;
};

/// The modification time the lists show for `entry`: its own, or 0 for a time before 1970.
std::int64_t shown_modified_seconds(const Entry& entry) noexcept;

/// The entries of `dir` in the order the operating system lists them, without "." and "..";
/// names starting with a dot are ordinary entries. Nothing when `dir` cannot be listed. An entry
/// that cannot be read (for example because it vanished meanwhile) is left out. Costs one
/// metadata call per entry, and one more for each symbolic link.
std::optional<std::vector<Entry>> list_entries(const std::filesystem::path& dir);

} // namespace caravell::store
