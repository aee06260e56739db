// send_file_some on Linux: sendfile(2), which moves the bytes from the page cache. sendfile has
// no MSG_NOSIGNAL: the program ignores SIGPIPE (platform/signals.hpp), so a peer that has gone
// gives EPIPE here instead of ending the process.
#include "platform/send_file.hpp"

#include "platform/detail/send_result.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>

namespace caravell::platform {

SendResult send_file_some(NativeSocket socket, const ReadOnlyFile& file, std::uint64_t offset,
                          std::size_t count) noexcept {
    auto position = static_cast<off_t>(offset);
    return detail::send_result(
        [&] { return ::sendfile(socket, file.native_handle(), &position, count); });
}

SendResult send_some_before_file(NativeSocket socket, std::span<const char> bytes) noexcept {
    // MSG_MORE corks the bytes until the sendfile that follows, like TCP_CORK without the two
    // extra calls; the sendfile's last page pushes them out.
    return detail::send_result(
        [&] { return ::send(socket, bytes.data(), bytes.size(), MSG_MORE | MSG_NOSIGNAL); });
}

} // namespace caravell::platform
