// stop_listening on POSIX: shutdown(2) takes a socket out of the listening state.
#include "platform/listener.hpp"

#include <sys/socket.h>

namespace caravell::platform {

void stop_listening(int native_socket) noexcept {
    ::shutdown(native_socket, SHUT_RDWR);
}

} // namespace caravell::platform
