// Loading, seeding and saving config.json, with POSIX file calls so that every failure keeps
// its error number and a save can be flushed to disk before it replaces the old file.
#include "config/config_file.hpp"

#include "config/reader.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace caravell::config {
namespace {

namespace fs = std::filesystem;

// As many link hops as the kernel follows before it reports a loop.
constexpr int max_link_hops = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int max_temporary_attempts = 16;
constexpr std::size_t read_chunk_bytes = std::size_t{16} * 1024;
constexpr mode_t new_file_mode = 0666; // narrowed by the process umask, as for any new file

// Owns one open descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }

    /// Closes now and returns 0, or the error number of a failed close (which can report a
    /// delayed write error).
    int close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string os_error_text(int error_number) {
    return std::system_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

SaveResult failure(int error_number) {
    return SaveResult{os_error_text(error_number)};
}

// Returns 0 or the error number.
int write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Writes, flushes to disk and closes; returns 0 or the first error number.
int write_flush_close(Descriptor& file, std::string_view bytes) noexcept {
    if (const int error = write_all(file.get(), bytes); error != 0) {
        return error;
    }
    if (::fsync(file.get()) != 0) {
        return errno;
    }
    return file.close();
}

// The contents of a regular file (following links), or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const fs::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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

// The path a chain of symbolic links ends at; relative links count from their own folder.
// A loop is left for the following open to report.
fs::path follow_links(fs::path path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) {
            return path;
        }
        fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            return path;
        }
        path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
    }
    return path;
}

fs::path temporary_path_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return folder / ("." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                     std::to_string(counter.fetch_add(1)));
}

// The old way, for a folder that takes no new file: truncate and write the file itself.
SaveResult write_in_place(const fs::path& target, std::string_view text) {
    Descriptor file(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, new_file_mode));
    if (!file.is_open()) {
        return failure(errno);
    }
    if (const int error = write_flush_close(file, text); error != 0) {
        return failure(error);
    }
    return {};
}

void flush_folder(const fs::path& target) noexcept {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.is_open()) {
        ::fsync(dir.get()); // the rename is done; a failed flush of the folder is not reported
    }
}

} // namespace

Config load_config(const fs::path& base_dir) {
    const std::optional<std::string> text = read_whole_file(base_dir / config_file_name);
    if (!text) {
        return Config{};
    }
    ReadResult result = read_config(*text);
    return result.config ? std::move(*result.config) : Config{};
}

void seed_config_file(const fs::path& base_dir, const fs::path& web_dir) noexcept {
    try {
        std::error_code ec;
        if (fs::equivalent(base_dir, web_dir, ec)) {
            return;
        }
        const fs::path target = base_dir / config_file_name;
        const fs::file_status present = fs::symlink_status(target, ec);
        // Anything already there, even a dangling link or an entry that cannot be examined,
        // is left alone.
        if (present.type() != fs::file_type::not_found) {
            return;
        }
        const std::optional<std::string> seed = read_whole_file(web_dir / config_file_name);
        if (!seed) {
            return;
        }
        // O_EXCL: a file that appeared meanwhile is never overwritten.
        Descriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                               new_file_mode));
        if (!file.is_open()) {
            return;
        }
        if (write_all(file.get(), *seed) != 0 || file.close() != 0) {
            // A partial copy would only load as the defaults; better no file at all.
            ::unlink(target.c_str());
        }
    } catch (...) {
        // Seeding is best effort; not even a failed allocation is worth reporting.
    }
}

SaveResult save_config(const fs::path& base_dir, const Config& config) {
    const std::string text = format_config_pretty(config);
    const fs::path target = follow_links(base_dir / config_file_name);

    // An existing file must accept writing: a read-only file refuses the save even where the
    // folder would let a rename replace it.
    struct stat existing {};
    bool exists = false;
    {
        Descriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (probe.is_open()) {
            exists = ::fstat(probe.get(), &existing) == 0;
        } else if (errno != ENOENT) {
            return failure(errno);
        }
    }

    fs::path temporary;
    int open_error = EEXIST;
    std::optional<Descriptor> file;
    for (int attempt = 0; attempt < max_temporary_attempts && open_error == EEXIST; ++attempt) {
        temporary = temporary_path_beside(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                              new_file_mode);
        if (fd >= 0) {
            file.emplace(fd);
            open_error = 0;
        } else {
            open_error = errno;
        }
    }
    if (!file) {
        // A folder that takes no new entries may still hold a writable file: write in place.
        if (open_error == EACCES || open_error == EPERM || open_error == EROFS) {
            return write_in_place(target, text);
        }
        return failure(open_error);
    }

    if (exists) {
        // Keep the permissions of the file being replaced; failing that, the new file's
        // default permissions are acceptable.
        ::fchmod(file->get(), existing.st_mode & 07777);
    }
    if (const int error = write_flush_close(*file, text); error != 0) {
        ::unlink(temporary.c_str());
        return failure(error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(error);
    }
    flush_folder(target);
    return {};
}

} // namespace caravell::config
