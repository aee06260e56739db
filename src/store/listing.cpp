// Directory listing with one metadata call per entry.
#include "store/listing.hpp"

#include "store/naming.hpp"

#include <chrono>
#include <system_error>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#endif

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

void set_time(Entry& entry, std::int64_t seconds) {
    entry.modified_before_1970 = seconds < 0;
    entry.modified_seconds = seconds < 0 ? 0 : seconds;
}

} // namespace

#if defined(_WIN32)

namespace {

/// Fills the metadata facts of `entry` from the file system; false when the entry cannot be read.
bool read_facts(const fs::directory_entry& dir_entry, Entry& entry) {
    // The Windows library fills these from the directory search itself, without extra calls.
    std::error_code ec;
    const auto own = dir_entry.symlink_status(ec);
    if (ec) {
        return false;
    }
    entry.is_link = fs::is_symlink(own);
    const bool is_directory = fs::is_directory(own);
    entry.size = is_directory || entry.is_link ? 0 : dir_entry.file_size(ec);
    if (ec) {
        return false;
    }
    const auto written = dir_entry.last_write_time(ec);
    if (ec) {
        return false;
    }
    const auto since_epoch =
        std::chrono::clock_cast<std::chrono::system_clock>(written).time_since_epoch();
    set_time(entry, std::chrono::floor<std::chrono::seconds>(since_epoch).count());
    entry.is_plain_file = !is_directory && !entry.is_link;
    entry.is_folder = is_directory || (entry.is_link && dir_entry.is_directory(ec));
    return true;
}

} // namespace

std::optional<std::vector<Entry>> list_entries(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    // A failed step ends the iteration (the iterator becomes the end iterator).
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        Entry entry;
        if (!read_facts(*it, entry)) {
            continue;
        }
        entry.path = it->path();
        entry.name = file_name_text(entry.path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

#else

namespace {

struct CloseDirectory {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

/// Fills the metadata facts of the entry `name` of the open directory `dir_fd`; false when it
/// cannot be read. Looking the name up in the open directory costs the kernel one name, not a
/// walk of the whole path.
bool read_facts(int dir_fd, const char* name, Entry& entry) {
    // One stat of the entry itself gives size, time and kind.
    struct stat own {};
    if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    entry.size = static_cast<std::uint64_t>(own.st_size);
    // st_mtime is the floor of the time, so any instant before 1970 is negative.
    set_time(entry, static_cast<std::int64_t>(own.st_mtime));
    entry.is_link = S_ISLNK(own.st_mode);
    const bool is_directory = S_ISDIR(own.st_mode);
    entry.is_plain_file = !is_directory && !entry.is_link;
    entry.is_folder = is_directory;
    if (entry.is_link) {
        struct stat target {};
        entry.is_folder = ::fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    return true;
}

} // namespace

std::optional<std::vector<Entry>> list_entries(const fs::path& dir) {
    const std::unique_ptr<DIR, CloseDirectory> stream(::opendir(dir.c_str()));
    if (!stream) {
        return std::nullopt;
    }
    const int dir_fd = ::dirfd(stream.get());
    std::vector<Entry> entries;
    // A failed step ends the listing, as the end of the directory does.
    while (const dirent* item = ::readdir(stream.get())) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        Entry entry;
        if (!read_facts(dir_fd, item->d_name, entry)) {
            continue;
        }
        entry.path = dir / name;
        entry.name = file_name_text(entry.path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

#endif

} // namespace caravell::store
