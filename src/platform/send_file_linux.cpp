// send_file_some on Linux: sendfile(2), which moves the bytes from the page cache.
#include "platform/send_file.hpp"

#include <pthread.h>
#include <sys/sendfile.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace caravell::platform {
namespace {

/// sendfile has no MSG_NOSIGNAL: a socket whose peer has gone raises SIGPIPE, whose default
/// action ends the whole program. The signal is blocked on this thread around the call, and
/// one that the call raised is taken back before the mask is restored.
class SigpipeGuard {
public:
    SigpipeGuard() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigpending(&pending_before_);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    ~SigpipeGuard() {
        const int saved_errno = errno;
        sigset_t pending;
        if (!sigismember(&pending_before_, SIGPIPE) && sigpending(&pending) == 0 &&
            sigismember(&pending, SIGPIPE)) {
            const timespec no_wait{};
            ::sigtimedwait(&pipe_, nullptr, &no_wait);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved_errno;
    }

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    sigset_t pending_before_{};
};

} // namespace

SendFileResult send_file_some(int socket, const ReadOnlyFile& file, std::uint64_t offset,
                              std::size_t count) noexcept {
    auto position = static_cast<off_t>(offset);
    const SigpipeGuard guard;
    for (;;) {
        const auto sent = ::sendfile(socket, file.native_handle(), &position, count);
        if (sent >= 0) {
            return {static_cast<std::size_t>(sent), false, {}};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return {0, true, {}};
        }
        return {0, false, std::error_code(errno, std::generic_category())};
    }
}

} // namespace caravell::platform
