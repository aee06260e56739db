// Ending a listener at once, from any thread.
#pragma once

namespace caravell::platform {

/// Makes the listening socket `native_socket` stop listening now, so its port is free for a
/// new listener before the socket itself is closed; pending accepts then fail. Safe to call
/// from a thread other than the one that owns the socket.
void stop_listening(int native_socket) noexcept;

} // namespace caravell::platform
