// Sending part of an open file to a socket without copying it through user memory.
#pragma once

#include "platform/file.hpp"
#include "platform/native_handles.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace caravell::platform {

struct SendResult {
    std::size_t sent = 0;
    /// The socket's send buffer is full; wait until it is writable and try again.
    bool would_block = false;
    std::error_code error;
};

/// Sends up to `count` bytes of `file` from `offset` to the non-blocking socket `socket`.
/// `sent` 0 with neither `would_block` nor an error means the file ended early.
SendResult send_file_some(NativeSocket socket, const ReadOnlyFile& file, std::uint64_t offset,
                          std::size_t count) noexcept;

/// Sends the start of `bytes` to the non-blocking socket, telling the system that a file body
/// follows at once: it holds them back to leave in the same packets as the file's first bytes.
SendResult send_some_before_file(NativeSocket socket, std::span<const char> bytes) noexcept;

} // namespace caravell::platform
