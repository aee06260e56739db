// Listening sockets: taking a port so that only this process has it, and ending a listener at
// once from any thread.
#pragma once

#include "platform/native_handles.hpp"

#include <system_error>

namespace caravell::platform {

/// Sets the option that lets a new listener take a port whose earlier connections are still
/// winding down, while no other process may listen on it too: SO_REUSEADDR on POSIX systems,
/// SO_EXCLUSIVEADDRUSE on Windows (where SO_REUSEADDR would let another process share the
/// port). Called between opening the socket and binding it.
std::error_code claim_port_exclusively(NativeSocket socket) noexcept;

/// Makes the listening socket `native_socket` stop listening now, so its port is free for a
/// new listener before the socket itself is closed; pending accepts then fail. Safe to call
/// from a thread other than the one that owns the socket.
void stop_listening(NativeSocket native_socket) noexcept;

} // namespace caravell::platform
