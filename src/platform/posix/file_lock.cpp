// FileLock on POSIX: flock(2) on a descriptor of the lock file.
#include "platform/file_lock.hpp"

#include "platform/detail/posix_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace caravell::platform {

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) {
            ::close(handle_); // closing the last descriptor releases the lock
        }
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

std::optional<FileLock> FileLock::try_acquire(const std::filesystem::path& path,
                                              std::error_code& ec) {
    ec.clear();
    FileLock lock;
    // A link planted in its place must not make this program create or lock another file.
    lock.handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (lock.handle_ < 0) {
        ec = detail::last_error();
        return std::nullopt;
    }
    while (::flock(lock.handle_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            ec = std::make_error_code(std::errc::resource_unavailable_try_again);
            return std::nullopt;
        }
        if (errno != EINTR) {
            ec = detail::last_error();
            return std::nullopt;
        }
    }
    return lock;
}

} // namespace caravell::platform
