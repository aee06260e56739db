// list_directory on Windows: FindFirstFileExW, whose search gives every fact without a call per
// entry.
#include "platform/directory.hpp"

#include "platform/detail/windows_io.hpp"
#include "platform/entry_names.hpp"

#include <string_view>

namespace caravell::platform {
namespace {

struct FindHandle {
    HANDLE handle;
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::FindClose(handle);
        }
    }
};

bool is_link(const WIN32_FIND_DATAW& found) {
    // dwReserved0 holds the reparse tag; other reparse points (cloud files, dedup) are files.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

DirectoryEntry entry_from(const WIN32_FIND_DATAW& found, std::filesystem::path path) {
    DirectoryEntry entry;
    entry.path = std::move(path);
    entry.is_link = is_link(found);
    entry.is_directory = !entry.is_link && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link to a folder carries the folder attribute itself.
    entry.leads_to_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.size = entry.is_directory || entry.is_link
                     ? 0
                     : (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entry.modified_seconds = detail::seconds_since_1970(found.ftLastWriteTime);
    return entry;
}

} // namespace

std::optional<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir) {
    const auto pattern = dir / L"*";
    WIN32_FIND_DATAW found{};
    const FindHandle search{::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                               FindExSearchNameMatch, nullptr,
                                               FIND_FIRST_EX_LARGE_FETCH)};
    if (search.handle == INVALID_HANDLE_VALUE) {
        // An empty drive root has no entries at all, not even "." and "..".
        return ::GetLastError() == ERROR_FILE_NOT_FOUND
                   ? std::optional(std::vector<DirectoryEntry>{})
                   : std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        // A name put there by other means that Windows cannot open by name again.
        if (!windows_keeps_name(detail::utf8_from_wide(name))) {
            continue;
        }
        entries.push_back(entry_from(found, dir / name));
    } while (::FindNextFileW(search.handle, &found));
    return entries;
}

std::optional<DirectoryEntry> read_entry(const std::filesystem::path& path) {
    // A search for the exact name finds the entry itself, with the same facts as a listing.
    WIN32_FIND_DATAW found{};
    const FindHandle search{::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found,
                                               FindExSearchNameMatch, nullptr, 0)};
    if (search.handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return entry_from(found, path);
}

} // namespace caravell::platform
