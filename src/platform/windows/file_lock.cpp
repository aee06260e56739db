// FileLock on Windows: LockFileEx on a handle of the lock file.
#include "platform/file_lock.hpp"

#include "platform/detail/windows_io.hpp"

#include <utility>

namespace caravell::platform {

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, no_native_file)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != no_native_file) {
            ::CloseHandle(handle_); // closing the handle releases the lock
        }
        handle_ = std::exchange(other.handle_, no_native_file);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != no_native_file) {
        ::CloseHandle(handle_);
    }
}

std::optional<FileLock> FileLock::try_acquire(const std::filesystem::path& path,
                                              std::error_code& ec) {
    ec.clear();
    FileLock lock;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link planted in its place as itself: its target is
    // neither created nor locked, and the link is refused below.
    lock.handle_ = detail::opened_or_none(
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (lock.handle_ == no_native_file) {
        ec = detail::last_error();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(lock.handle_, &facts) ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return std::nullopt;
    }
    OVERLAPPED whole_file{};
    if (!::LockFileEx(lock.handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole_file)) {
        const auto error = ::GetLastError();
        ec = error == ERROR_LOCK_VIOLATION
                 ? std::make_error_code(std::errc::resource_unavailable_try_again)
                 : detail::last_error();
        return std::nullopt;
    }
    return lock;
}

} // namespace caravell::platform
