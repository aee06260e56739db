// Process-wide signal and console event handling.
#pragma once

namespace caravell::platform {

/// Called once at start-up, before any thread starts. Makes writes to a connection whose peer
/// has gone fail with an error instead of ending the process (the default action of SIGPIPE;
/// programs the process starts get the default back), and on Windows makes closing the console
/// window, logging off and shutting down end the program as Ctrl+C does (SIGINT).
void prepare_process_signals() noexcept;

} // namespace caravell::platform
