// Listing a directory with one metadata call per entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace caravell::platform {

/// What the system tells about one directory entry.
struct DirectoryEntry {
    /// The directory joined with the entry's own file name.
    std::filesystem::path path;
    /// The entry's own size in bytes, not following a symbolic link.
    std::uint64_t size = 0;
    /// The entry's own last-modification time in whole seconds since 1970, rounded down
    /// (negative before 1970).
    std::int64_t modified_seconds = 0;
    /// The entry itself is a symbolic link (on Windows: any reparse point that links).
    bool is_link = false;
    /// The entry itself is a directory.
    bool is_directory = false;
    /// The entry is a directory or a link that leads to one.
    bool leads_to_directory = false;
    /// The number of names (hard links) the entry has; 1 where the system does not say.
    std::uint64_t hard_links = 1;
};

/// The entries of `dir` in the order the system lists them, without "." and "..". Nothing when
/// `dir` cannot be listed; an entry that cannot be read (it vanished meanwhile) is left out, and
/// so is one whose name the system could not open again (a name Windows reserves).
std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir);

/// The facts of the one entry at `path`, as `list_directory` gives them (a link at the end of
/// the path is not followed); nothing when it cannot be read.
std::optional<DirectoryEntry> read_entry(const std::filesystem::path& path);

} // namespace caravell::platform
