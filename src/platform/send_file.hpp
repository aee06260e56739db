// Sending part of an open file to a socket without copying it through user memory.
#pragma once

#include "platform/file.hpp"

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace caravell::platform {

struct SendFileResult {
    std::size_t sent = 0;
    /// The socket's send buffer is full; wait until it is writable and try again.
    bool would_block = false;
    std::error_code error;
};

/// Sends up to `count` bytes of `file` from `offset` to the non-blocking socket `socket`.
/// `sent` 0 with neither `would_block` nor an error means the file ended early.
SendFileResult send_file_some(int socket, const ReadOnlyFile& file, std::uint64_t offset,
                              std::size_t count) noexcept;

} // namespace caravell::platform
