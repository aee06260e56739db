// Descriptor-level helpers shared by the POSIX files of the platform layer.
#pragma once

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace caravell::platform::detail {

/// The error of the last failed system call.
inline std::error_code last_error() noexcept {
    return {errno, std::system_category()};
}

/// Writes all of `bytes` to `fd`, going on after interruptions and short writes.
inline std::error_code write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace caravell::platform::detail
