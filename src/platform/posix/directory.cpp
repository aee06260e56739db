// list_directory on POSIX: readdir and one fstatat per entry, relative to the open directory.
#include "platform/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace caravell::platform {
namespace {

struct CloseDirectory {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

/// Fills the facts of the entry `name` of the open directory `dir_fd`; false when it cannot be
/// read. Looking the name up in the open directory costs the kernel one name, not a walk of
/// the whole path.
bool read_facts(int dir_fd, const char* name, DirectoryEntry& entry) {
    struct stat own {};
    if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    entry.size = static_cast<std::uint64_t>(own.st_size);
    // st_mtime is the floor of the time, so any instant before 1970 is negative.
    entry.modified_seconds = static_cast<std::int64_t>(own.st_mtime);
    entry.is_link = S_ISLNK(own.st_mode);
    entry.is_directory = S_ISDIR(own.st_mode);
    entry.hard_links = static_cast<std::uint64_t>(own.st_nlink);
    entry.leads_to_directory = entry.is_directory;
    if (entry.is_link) {
        struct stat target {};
        entry.leads_to_directory =
            ::fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    return true;
}

} // namespace

std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir) {
    const std::unique_ptr<DIR, CloseDirectory> stream(::opendir(dir.c_str()));
    if (!stream) {
        return std::nullopt;
    }
    const int dir_fd = ::dirfd(stream.get());
    std::vector<DirectoryEntry> entries;
    // A failed step ends the listing, as the end of the directory does.
    while (const dirent* item = ::readdir(stream.get())) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirectoryEntry entry;
        if (read_facts(dir_fd, item->d_name, entry)) {
            entry.path = dir / name;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::optional<DirectoryEntry> read_entry(const std::filesystem::path& path) {
    DirectoryEntry entry;
    if (!read_facts(AT_FDCWD, path.c_str(), entry)) {
        return std::nullopt;
    }
    entry.path = path;
    return entry;
}

} // namespace caravell::platform
