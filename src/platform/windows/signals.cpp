// prepare_process_signals on Windows: console close, log-off and shut-down raise SIGINT, which
// the program handles as it handles Ctrl+C. (Windows has no SIGPIPE: a send to a gone peer
// fails with an error.)
#include "platform/signals.hpp"

#include <csignal>
#include <windows.h>

namespace caravell::platform {
namespace {

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
        return FALSE; // Ctrl+C and Ctrl+Break: the runtime's own handling (SIGINT, SIGBREAK)
    }
    std::raise(SIGINT);
    // Returning would end the process at once; the program ends it by leaving main, which ends
    // this thread too. Windows ends it anyway after a few seconds.
    ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

void prepare_process_signals() noexcept {
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

} // namespace caravell::platform
