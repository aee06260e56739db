// send_file_some on Windows: positional reads into a bounded buffer and non-blocking sends.
// TransmitFile would block the worker or need overlapped completion on the socket, which the
// non-blocking send loop of the server does not use.
#include "platform/send_file.hpp"

#include "platform/detail/windows_io.hpp"

#include <algorithm>
#include <array>
#include <winsock2.h>

namespace caravell::platform {
namespace {

constexpr std::size_t read_chunk_bytes = 64 * 1024;

SendResult send_bytes(NativeSocket socket, const char* data, std::size_t size) noexcept {
    const int sent = ::send(socket, data, static_cast<int>(size), 0);
    if (sent >= 0) {
        return {static_cast<std::size_t>(sent), false, {}};
    }
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK) {
        return {0, true, {}};
    }
    return {0, false, std::error_code(code, std::system_category())};
}

} // namespace

SendResult send_file_some(NativeSocket socket, const ReadOnlyFile& file, std::uint64_t offset,
                          std::size_t count) noexcept {
    // One buffer per worker thread: the bytes read but not sent are read again next time.
    thread_local std::array<char, read_chunk_bytes> buffer;
    std::error_code ec;
    const std::size_t read =
        read_at(file, offset, std::span(buffer.data(), std::min(count, buffer.size())), ec);
    if (ec) {
        return {0, false, ec};
    }
    if (read == 0) {
        return {0, false, {}};
    }
    return send_bytes(socket, buffer.data(), read);
}

SendResult send_some_before_file(NativeSocket socket, std::span<const char> bytes) noexcept {
    return send_bytes(socket, bytes.data(), bytes.size());
}

} // namespace caravell::platform
