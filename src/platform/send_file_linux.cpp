// send_file_some on Linux: sendfile(2), which moves the bytes from the page cache. sendfile has
// no MSG_NOSIGNAL: the program ignores SIGPIPE (platform/signals.hpp), so a peer that has gone
// gives EPIPE here instead of ending the process.
#include "platform/send_file.hpp"

#include <cerrno>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace caravell::platform {
namespace {

/// Repeats a send call interrupted by a signal and sorts its outcome.
template <class Call>
SendResult send_result(Call call) noexcept {
    for (;;) {
        const auto sent = call();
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

} // namespace

SendResult send_file_some(NativeSocket socket, const ReadOnlyFile& file, std::uint64_t offset,
                          std::size_t count) noexcept {
    auto position = static_cast<off_t>(offset);
    return send_result([&] { return ::sendfile(socket, file.native_handle(), &position, count); });
}

SendResult send_some_before_file(NativeSocket socket, std::span<const char> bytes) noexcept {
    // MSG_MORE corks the bytes until the sendfile that follows, like TCP_CORK without the two
    // extra calls; the sendfile's last page pushes them out.
    return send_result(
        [&] { return ::send(socket, bytes.data(), bytes.size(), MSG_MORE | MSG_NOSIGNAL); });
}

} // namespace caravell::platform
