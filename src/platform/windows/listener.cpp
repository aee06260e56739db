// Listeners on Windows: SO_EXCLUSIVEADDRUSE, and shutdown to end listening.
#include "platform/listener.hpp"

#include <winsock2.h>

namespace caravell::platform {

std::error_code claim_port_exclusively(NativeSocket socket) noexcept {
    const BOOL on = TRUE;
    if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        return {::WSAGetLastError(), std::system_category()};
    }
    return {};
}

void stop_listening(NativeSocket native_socket) noexcept {
    // Windows keeps a socket listening through shutdown (only Wine, passing it on to the host,
    // stops): there the port is free once the owner's close has run, moments later.
    ::shutdown(native_socket, SD_BOTH);
}

} // namespace caravell::platform
