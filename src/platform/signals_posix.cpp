// ignore_broken_pipe_signal on POSIX.
#include "platform/signals.hpp"

#include <csignal>

namespace caravell::platform {

void ignore_broken_pipe_signal() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace caravell::platform
