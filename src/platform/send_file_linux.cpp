// send_file_some on Linux: sendfile(2), which moves the bytes from the page cache. sendfile has
// no MSG_NOSIGNAL: the program ignores SIGPIPE (platform/signals.hpp), so a peer that has gone
// gives EPIPE here instead of ending the process.
#include "platform/send_file.hpp"

#include <sys/sendfile.h>

#include <cerrno>

namespace caravell::platform {
SendFileResult send_file_some(int socket, const ReadOnlyFile& file, std::uint64_t offset,
                              std::size_t count) noexcept {
    auto position = static_cast<off_t>(offset);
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
