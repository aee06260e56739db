// send_file_some on any POSIX system: the range is read into a bounded buffer and sent with
// send(2). A peer that has gone gives EPIPE, not a signal: the program ignores SIGPIPE
// (platform/signals.hpp), and macOS has no MSG_NOSIGNAL to ask for that per call.
#include "platform/detail/send_result.hpp"
#include "platform/send_file.hpp"

#include <algorithm>
#include <array>
#include <sys/socket.h>
#include <unistd.h>

namespace caravell::platform {
namespace {

/// What one call reads of the file: memory stays one buffer per sending thread, whatever the
/// file's size.
constexpr std::size_t send_buffer_bytes = 64 * 1024;

} // namespace

SendResult send_file_some(NativeSocket socket, const ReadOnlyFile& file, std::uint64_t offset,
                          std::size_t count) noexcept {
    std::array<char, send_buffer_bytes> buffer; // NOLINT(*-member-init): pread() fills it
    const std::size_t wanted = std::min(count, buffer.size());
    ssize_t got = 0;
    do {
        got = ::pread(file.native_handle(), buffer.data(), wanted, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return {0, false, std::error_code(errno, std::generic_category())};
    }
    if (got == 0) {
        return {}; // the file ended early
    }
    // Bytes the socket does not take now are read again on the next call, from the offset the
    // caller moves on by what was sent: nothing is kept between calls.
    return detail::send_result(
        [&] { return ::send(socket, buffer.data(), static_cast<std::size_t>(got), 0); });
}

SendResult send_some_before_file(NativeSocket socket, std::span<const char> bytes) noexcept {
    // No portable MSG_MORE: the head may leave in a packet of its own.
    return detail::send_result([&] { return ::send(socket, bytes.data(), bytes.size(), 0); });
}

} // namespace caravell::platform
