// Sorting the outcome of a send call on a non-blocking socket, for the POSIX send_file files.
#pragma once

#include "platform/send_file.hpp"

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace caravell::platform::detail {

/// Calls `call` (a send returning bytes sent or -1 with errno) again while a signal interrupts
/// it, and sorts its outcome: bytes sent, a full send buffer, or the error.
template <class Call>
SendResult send_result(Call call) noexcept {
    for (;;) {
        const auto sent = call();
        if (sent >= 0) {
            return {static_cast<std::size_t>(sent), false, {}};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return {0, true, {}};
        }
        return {0, false, std::error_code(errno, std::generic_category())};
    }
}

} // namespace caravell::platform::detail
