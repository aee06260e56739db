// Process-wide signal dispositions.
#pragma once

namespace caravell::platform {

/// Makes writes to a connection whose peer has gone fail with an error instead of ending the
/// process (the default action of SIGPIPE). Called once at start-up, before any thread starts;
/// programs the process starts get the default action back.
void ignore_broken_pipe_signal() noexcept;

} // namespace caravell::platform
