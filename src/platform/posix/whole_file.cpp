// Whole-file reading, creation and replacement with POSIX calls, so every failure keeps its
// error number and a replacement is flushed to disk before it takes the old file's place.
#include "platform/whole_file.hpp"

#include "platform/detail/links.hpp"
#include "platform/detail/posix_io.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

// Attempts at a fresh temporary name before giving up.
constexpr int max_temporary_attempts = 16;
constexpr std::size_t read_chunk_bytes = std::size_t{16} * 1024;
constexpr mode_t new_file_mode = 0666; // narrowed by the process umask, as for any new file

using detail::follow_links;
using detail::last_error;
using detail::write_all;

/// Owns one open descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }

    /// Closes now; a failed close can report a delayed write error.
    std::error_code close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? std::error_code{} : last_error();
    }

private:
    int fd_;
};

Descriptor open_file(const fs::path& path, int flags) noexcept {
    return Descriptor(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, new_file_mode));
}

/// Writes, flushes to disk and closes; gives the first error.
std::error_code write_flush_close(Descriptor& file, std::string_view bytes) noexcept {
    if (const auto ec = write_all(file.get(), bytes)) {
        return ec;
    }
    if (::fsync(file.get()) != 0) {
        return last_error();
    }
    return file.close();
}

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

/// The old way, for a folder that takes no new file: truncate and write the file itself.
std::error_code write_in_place(const fs::path& target, std::string_view bytes) noexcept {
    auto file = open_file(target, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file.is_open()) {
        return last_error();
    }
    return write_flush_close(file, bytes);
}

void flush_folder(const fs::path& path) noexcept {
    const Descriptor dir(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.is_open()) {
        ::fsync(dir.get()); // the rename is done; a failed flush of the folder is not reported
    }
}

} // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    const auto file = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!file.is_open()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string contents;
    contents.reserve(static_cast<std::size_t>(info.st_size));
    std::string chunk(read_chunk_bytes, '\0');
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return contents;
        }
        contents.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::error_code create_file(const fs::path& path, std::string_view bytes) noexcept {
    auto file = open_file(path, O_WRONLY | O_CREAT | O_EXCL);
    if (!file.is_open()) {
        return last_error();
    }
    auto ec = write_all(file.get(), bytes);
    if (const auto closed = file.close(); !ec) {
        ec = closed;
    }
    if (ec) {
        ::unlink(path.c_str());
    }
    return ec;
}

std::error_code replace_file(const fs::path& path, std::string_view bytes) noexcept {
    try {
        const fs::path target = follow_links(path);
        // A read-only file refuses the replacement even where the folder would let a rename
        // replace it.
        struct stat existing {};
        bool exists = false;
        {
            const auto probe = open_file(target, O_WRONLY | O_NONBLOCK);
            if (probe.is_open()) {
                exists = ::fstat(probe.get(), &existing) == 0;
            } else if (errno != ENOENT) {
                return last_error();
            }
        }

        fs::path temporary;
        std::error_code open_error = std::make_error_code(std::errc::file_exists);
        std::optional<Descriptor> file;
        const auto prefix = "." + target.filename().string() + ".tmp.";
        for (int attempt = 0; attempt < max_temporary_attempts && !file; ++attempt) {
            temporary = folder_of(target) / unique_file_name(prefix);
            auto candidate = open_file(temporary, O_WRONLY | O_CREAT | O_EXCL);
            if (candidate.is_open()) {
                file.emplace(std::move(candidate));
            } else {
                open_error = last_error();
                if (open_error != std::errc::file_exists) {
                    break;
                }
            }
        }
        if (!file) {
            // A folder that takes no new entries may still hold a writable file.
            if (open_error == std::errc::permission_denied ||
                open_error == std::errc::operation_not_permitted ||
                open_error == std::errc::read_only_file_system) {
                return write_in_place(target, bytes);
            }
            return open_error;
        }
        if (exists) {
            // Keep the permissions of the file being replaced; failing that, the new file's
            // default permissions are acceptable.
            ::fchmod(file->get(), existing.st_mode & 07777);
        }
        if (const auto ec = write_flush_close(*file, bytes)) {
            ::unlink(temporary.c_str());
            return ec;
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const auto ec = last_error();
            ::unlink(temporary.c_str());
            return ec;
        }
        flush_folder(target);
        return {};
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

std::string unique_file_name(std::string_view prefix) {
    static std::atomic<std::uint64_t> counter{0};
    return std::string(prefix) + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1));
}

} // namespace caravell::platform
