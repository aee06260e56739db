// Directory listing with one metadata call per entry.
#include "store/listing.hpp"

#include "store/naming.hpp"

#include <chrono>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

/// Fills the metadata facts of `entry` from the file system; false when the entry cannot be read.
bool read_facts(const fs::directory_entry& dir_entry, Entry& entry) {
    std::int64_t seconds = 0;
#if defined(_WIN32)
    // The Windows library fills these from the directory search itself, without extra calls.
    std::error_code ec;
    const auto own = dir_entry.symlink_status(ec);
    if (ec) {
        return false;
    }
    const bool is_link = fs::is_symlink(own);
    const bool is_directory = fs::is_directory(own);
    entry.size = is_directory || is_link ? 0 : dir_entry.file_size(ec);
    if (ec) {
        return false;
    }
    const auto written = dir_entry.last_write_time(ec);
    if (ec) {
        return false;
    }
    const auto since_epoch =
        std::chrono::clock_cast<std::chrono::system_clock>(written).time_since_epoch();
    seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    entry.is_plain_file = !is_directory && !is_link;
    entry.is_folder = is_directory || (is_link && dir_entry.is_directory(ec));
#else
    // One lstat gives size, time and kind; directory_entry would stat once per question.
    struct stat own {};
    if (::lstat(dir_entry.path().c_str(), &own) != 0) {
        return false;
    }
    entry.size = static_cast<std::uint64_t>(own.st_size);
    // st_mtime is the floor of the time, so any instant before 1970 is negative.
    seconds = static_cast<std::int64_t>(own.st_mtime);
    const bool is_link = S_ISLNK(own.st_mode);
    const bool is_directory = S_ISDIR(own.st_mode);
    entry.is_plain_file = !is_directory && !is_link;
    entry.is_folder = is_directory;
    if (is_link) {
        struct stat target {};
        entry.is_folder = ::stat(dir_entry.path().c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
#endif
    entry.modified_before_1970 = seconds < 0;
    entry.modified_seconds = seconds < 0 ? 0 : seconds;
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

} // namespace caravell::store
