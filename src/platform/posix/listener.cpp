// Listeners on POSIX: SO_REUSEADDR, and shutdown(2) to take a socket out of the listening state.
#include "platform/listener.hpp"

#include <cerrno>
#include <sys/socket.h>

namespace caravell::platform {

std::error_code claim_port_exclusively(NativeSocket socket) noexcept {
    // Here SO_REUSEADDR only passes over connections in TIME_WAIT: two sockets still cannot
    // listen on one port.
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

void stop_listening(NativeSocket native_socket) noexcept {
    ::shutdown(native_socket, SHUT_RDWR);
}

} // namespace caravell::platform
