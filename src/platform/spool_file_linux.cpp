// SpoolFile on Linux: an O_TMPFILE file, linked into the store when complete, so a crash
// leaves nothing behind; a privately named file where the file system lacks O_TMPFILE.
#include "platform/detail/posix_io.hpp"
#include "platform/spool_file.hpp"
#include "platform/whole_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace caravell::platform {
namespace {

// Collects a file's bytes under a spool folder and gives them their final name in one step.
// Creation goes through `create_in`, which prefers an unnamed file and falls back to a named one;
// `write` appends, and `publish` hard-links the result to its target or copies it across file
// systems. An empty `named_path_` marks an unnamed file, whose bytes live only as long as
// `handle_`. Whatever is still held at destruction or before a move assignment goes through
// `discard`, which `publish` also uses after success to drop the spool's own name and descriptor.
constexpr mode_t stored_file_mode = 0666; // narrowed by the umask, as for any new file
constexpr std::string_view named_spool_prefix = "spool-";

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// `c_str()` stops at the first NUL, so a target such as "a\0b" would otherwise be created silently
// as "a".
bool holds_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

/// Copies the whole spool into a new file `target` (for a store on another file system).
std::error_code copy_into_new_file(int from, const std::filesystem::path& target) {
    // O_EXCL keeps the rule that a link gives for free: a taken name fails with EEXIST instead of
    // being overwritten.
    const int to =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, stored_file_mode);
    if (to < 0) {
        return last_error();
    }
    off_t offset = 0;
    struct stat info {};
    std::error_code ec;
    if (::fstat(from, &info) != 0) {
        ec = last_error();
    }
    // sendfile advances `offset` itself, so a short transfer resumes where it stopped and an EINTR
    // result just goes round again. A result of 0 before `st_size` is reached means the source got
    // shorter; it becomes an error, as the loop would otherwise never end.
    while (!ec && offset < info.st_size) {
        const auto sent =
            ::sendfile(to, from, &offset, static_cast<std::size_t>(info.st_size - offset));
        if (sent < 0 && errno != EINTR) {
            ec = last_error();
        } else if (sent == 0) {
            ec = std::make_error_code(std::errc::io_error);
        }
    }
    // Some file systems report a failed write only at close, so its result counts unless an
    // earlier error is already held.
    if (::close(to) != 0 && !ec) {
        ec = last_error();
    }
    // Reached only when this call created `target`, so the unlink cannot hit an entry that was
    // there before.
    if (ec) {
        ::unlink(target.c_str());
    }
    return ec;
}

} // namespace

SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), named_path_(std::move(other.named_path_)) {
    // A moved-from path may keep its old value; without the clear, the source's destructor could
    // unlink the file now owned here.
    other.named_path_.clear();
}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept {
    if (this != &other) {
        discard();
        handle_ = std::exchange(other.handle_, -1);
        named_path_ = std::move(other.named_path_);
        other.named_path_.clear();
    }
    return *this;
}

SpoolFile::~SpoolFile() {
    discard();
}

// Resets both members, so a second call does nothing.
void SpoolFile::discard() noexcept {
    if (!named_path_.empty()) {
        ::unlink(named_path_.c_str());
        named_path_.clear();
    }
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

std::optional<SpoolFile> SpoolFile::create(const std::filesystem::path& spool_dir,
                                           std::error_code& ec) {
    return create_in(spool_dir, true, ec);
}

std::optional<SpoolFile> SpoolFile::create_named(const std::filesystem::path& spool_dir,
                                                 std::error_code& ec) {
    return create_in(spool_dir, false, ec);
}

std::optional<SpoolFile> SpoolFile::create_in(const std::filesystem::path& spool_dir,
                                              bool unnamed_allowed, std::error_code& ec) {
    ec.clear();
    std::filesystem::create_directories(spool_dir, ec);
    // A failure to create the folder is dropped on purpose: the open below then fails and reports
    // the error that matters.
    ec.clear();
    SpoolFile spool;
    if (unnamed_allowed) {
        spool.handle_ =
            ::open(spool_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, stored_file_mode);
        if (spool.handle_ >= 0) {
            return spool;
        }
        // These three errors are how a kernel or file system without O_TMPFILE answers. Others,
        // such as ENOENT or EACCES, would defeat a named file too and are returned.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            ec = last_error();
            return std::nullopt;
        }
    }
    auto named = spool_dir / unique_file_name(named_spool_prefix);
    spool.handle_ =
        ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, stored_file_mode);
    if (spool.handle_ < 0) {
        ec = last_error();
        return std::nullopt;
    }
    spool.named_path_ = std::move(named);
    return spool;
}

void SpoolFile::close_descriptor() noexcept {
    if (!named_path_.empty() && handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

std::error_code SpoolFile::write(std::span<const char> bytes) noexcept {
    return detail::write_all(handle_, std::string_view(bytes.data(), bytes.size()));
}

std::error_code SpoolFile::publish(const std::filesystem::path& target) noexcept {
    if (holds_nul(target)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // A hard link never replaces an existing entry, which is what keeps stored files safe.
    const std::string source =
        named_path_.empty() ? "/proc/self/fd/" + std::to_string(handle_) : named_path_.string();
    std::error_code ec;
    // For descriptor 7 the source is "/proc/self/fd/7", a symbolic link; AT_SYMLINK_FOLLOW makes
    // linkat link the file behind it. On failure the spool is kept, so the caller can try another
    // name.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ec = last_error();
        if (ec == std::errc::cross_device_link) {
            const int reader = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            ec = reader < 0 ? last_error() : copy_into_new_file(reader, target);
            if (reader >= 0) {
                ::close(reader);
            }
        }
    }
    if (!ec) {
        discard();
    }
    return ec;
}

void SpoolFile::remove_leftovers(const std::filesystem::path& spool_dir) noexcept {
    std::error_code ec;
    std::filesystem::directory_iterator it(spool_dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // Matches by prefix alone, without checking age or owner, so a named spool file still in
        // use would go as well.
        if (it->path().filename().string().starts_with(named_spool_prefix)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace caravell::platform
