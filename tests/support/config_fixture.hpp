// Test helpers for the settings file: the shared TempDir and the immutable flag that makes a
// file or folder read-only even for root.
#pragma once

#include "support/temp_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace test_support {

/// Sets the immutable attribute on a file or folder (what `chattr +i` does) for the guard's
/// lifetime. Tests run as root, for whom permission bits do not make a file read-only; the
/// flag does. `active()` is false when the file system or the user cannot set it.
class ImmutableGuard {
public:
    explicit ImmutableGuard(std::filesystem::path path) : path_(std::move(path)) {
        active_ = set_flag(true, error_);
    }
    ImmutableGuard(const ImmutableGuard&) = delete;
    ImmutableGuard& operator=(const ImmutableGuard&) = delete;
    ~ImmutableGuard() {
        if (active_) {
            std::string ignored;
            set_flag(false, ignored);
        }
    }

    bool active() const noexcept { return active_; }
    /// Why the flag could not be set.
    const std::string& error() const noexcept { return error_; }

private:
    bool set_flag(bool on, std::string& error) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = std::generic_category().message(errno);
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!done) {
            error = std::generic_category().message(errno);
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path path_;
    bool active_ = false;
    std::string error_;
};

} // namespace test_support
