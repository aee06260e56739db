// send_file_some on any POSIX system: the range is read into a bounded buffer and sent with
// send(2). A peer that has gone gives EPIPE, not a signal: the program ignores SIGPIPE
// (platform/signals.hpp), and macOS has no MSG_NOSIGNAL to ask for that per call.
#include "platform/send_file.hpp"

#include "platform/detail/send_result.hpp"

#include <algorithm>
#include <array>
#include <sys/socket.h>

namespace caravell::platform {
namespace {

/// What one call reads of the file: memory stays one buffer per sending thread, whatever the
/// file's size.
constexpr std::size_t send_buffer_bytes = 64 * 1024;

} // namespace

SendResult send_file_some(NativeSocket socket, const ReadOnlyFile& file, std::uint64_t offset,
                          std::size_t count) noexcept {
    std::array<char, send_buffer_bytes> buffer; // NOLINT(*-member-init): read_at() fills it
    std::error_code ec;
    const std::size_t got =
        read_at(file, offset, std::span(buffer.data(), std::min(count, buffer.size())), ec);
    if (ec) {
        return {0, false, ec};
    }
    if (got == 0) {
        return {}; // the file ended early
    }
    // Bytes the socket does not take now are read again on the next call, from the offset the
    // caller moves on by what was sent: nothing is kept between calls.
    return detail::send_result([&] { return ::send(socket, buffer.data(), got, 0); });
}

SendResult send_some_before_file(NativeSocket socket, std::span<const char> bytes) noexcept {
    // No portable MSG_MORE: the head may leave in a packet of its own.
    return detail::send_result([&] { return ::send(socket, bytes.data(), bytes.size(), 0); });
}

} // namespace caravell::platform
