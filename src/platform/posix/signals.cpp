// prepare_process_signals on POSIX: SIGPIPE ignored.
#include "platform/signals.hpp"

#include <csignal>

namespace caravell::platform {

void prepare_process_signals() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace caravell::platform
