// FileLock on POSIX: flock(2) on a descriptor of the lock file.
#include "platform/detail/posix_io.hpp"
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace caravell::platform {

// The moved-from lock is left with -1, so its destructor closes nothing and the lock is released
// once, by its new owner.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_); // closing the last descriptor releases the lock
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    FileLock lock;
    lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (lock.fd_ < 0) {
        ec = detail::last_error();
        return std::nullopt;
    }
    // Without LOCK_NB this waits until the current holder lets go; a signal that interrupts the
    // wait gives EINTR, and the call is repeated.
    while (::flock(lock.fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Taken before the return destroys `lock`, whose close could overwrite errno.
            ec = detail::last_error();
            return std::nullopt;
        }
    }
    return lock;
}

} // namespace caravell::platform
