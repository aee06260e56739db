// ReadOnlyFile on POSIX: open(2), fstat(2) and pread(2).
#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace caravell::platform {

// Holds a read-only descriptor of a regular file, with the size and modification time taken once
// at opening. open() makes the checks; read_at() then reads from an explicit offset, so the
// descriptor's own position never moves. Moving leaves -1 in the source, and a negative handle
// means there is nothing to close.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), modified_(other.modified_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) {
            ::close(handle_);
        }
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        modified_ = other.modified_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path,
                                               std::error_code& ec) {
    ec.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return std::nullopt;
    }
    // From here on the object owns `fd`, so the early returns below close it through the
    // destructor.
    ReadOnlyFile file;
    file.handle_ = fd;
    struct stat info {};
    // Asking the descriptor instead of the path describes the very file that was opened.
    if (::fstat(fd, &info) != 0) {
        ec.assign(errno, std::generic_category());
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        ec = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                        : std::errc::invalid_argument);
        return std::nullopt;
    }
    // O_NONBLOCK only keeps open() from waiting on a FIFO; reads and sendfile of a regular
    // file ignore it, so it stays set rather than cost two more calls per request.
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    file.modified_ = {static_cast<std::int64_t>(info.st_mtim.tv_sec),
                      static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
    return file;
}

std::size_t read_at(const ReadOnlyFile& file, std::uint64_t offset, std::span<char> buffer,
                    std::error_code& ec) noexcept {
    ec.clear();
    ssize_t got = 0;
    // Only a read interrupted by a signal is tried again.
    do {
        got =
            ::pread(file.native_handle(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        ec = std::error_code(errno, std::generic_category());
        return 0;
    }
    // This may be less than the buffer holds, and is 0 at the end: a 100-byte file read at offset
    // 90 into 64 bytes gives 10.
    return static_cast<std::size_t>(got);
}

} // namespace caravell::platform
