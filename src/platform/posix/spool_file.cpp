// SpoolFile on every POSIX system: a privately named file in the spool folder, published with a
// hard link (copied across file systems). Unnamed files come from each system's own file.
#include "platform/spool_file.hpp"

#include "platform/detail/posix_io.hpp"
#include "platform/detail/unnamed_file.hpp"
#include "platform/whole_file.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace caravell::platform {
namespace {

// Holds written bytes in a spool file until publish() gives them their final name. create()
// prefers a file without a name and falls back to one named with the leftover prefix; an empty
// `named_path_` tells later steps which kind they have. publish() links the file into place, or
// copies a named one when the target is on another file system, then drops the spool entry.
constexpr std::size_t copy_buffer_bytes = 64 * 1024;

bool holds_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

std::error_code copy_contents(int from, int to) noexcept {
    std::array<char, copy_buffer_bytes> buffer; // NOLINT(*-member-init): read() fills it
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return {};
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return detail::last_error();
        }
        if (auto ec = detail::write_all(to, {buffer.data(), static_cast<std::size_t>(got)})) {
            return ec;
        }
    }
}

} // namespace

namespace detail {

// O_EXCL refuses an existing target, so the unlink after a failure only ever removes a file this
// call created.
std::error_code copy_into_new_file(const char* source,
                                   const std::filesystem::path& target) noexcept {
    const int from = ::open(source, O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return last_error();
    }
    const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, spool_file_mode);
    auto ec = to < 0 ? last_error() : copy_contents(from, to);
    ::close(from);
    if (to >= 0) {
        // Closing can report a delayed write error; it counts only when nothing failed before.
        if (::close(to) != 0 && !ec) {
            ec = last_error();
        }
        if (ec) {
            ::unlink(target.c_str());
        }
    }
    return ec;
}

} // namespace detail

// Both members are reset, so repeated calls do nothing. After a publish by link the contents live
// on under the target's name.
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
    ec.clear();
    std::filesystem::create_directories(spool_dir, ec);
    // A failure to make the folder is dropped here, since opening a file in it fails too and
    // reports the reason.
    ec.clear();
    SpoolFile spool;
    spool.spool_dir_ = spool_dir;
    spool.handle_ = detail::open_unnamed_file(spool_dir, ec);
    if (spool.handle_ >= 0) {
        return spool;
    }
    // A negative handle without an error means that unnamed files are not available, and only then
    // is a named one made.
    if (ec) {
        return std::nullopt;
    }
    auto named = spool_dir / unique_file_name(spool_leftover_prefix);
    spool.handle_ =
        ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, detail::spool_file_mode);
    if (spool.handle_ < 0) {
        ec = detail::last_error();
        return std::nullopt;
    }
    spool.named_path_ = std::move(named);
    return spool;
}

// Frees the descriptor but keeps the contents for a later publish(). An unnamed file would vanish
// with its last descriptor, so it is given a name first; if that fails, the contents are
// discarded.
void SpoolFile::close_descriptor() {
    if (handle_ < 0) {
        return;
    }
    if (named_path_.empty()) {
        auto named = spool_dir_ / unique_file_name(spool_leftover_prefix);
        if (const auto failed = detail::link_unnamed_file(handle_, named)) {
            discard();
            return;
        }
        named_path_ = std::move(named);
    }
    ::close(handle_);
    handle_ = -1;
}

std::error_code SpoolFile::write(std::span<const char> bytes) noexcept {
    return detail::write_all(handle_, std::string_view(bytes.data(), bytes.size()));
}

std::error_code SpoolFile::publish(const std::filesystem::path& target) noexcept {
    // c_str() would end at the NUL byte and the file would land under a shortened name.
    if (holds_nul(target)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // A hard link never replaces an existing entry, which is what keeps stored files safe.
    std::error_code ec;
    if (named_path_.empty()) {
        ec = detail::link_unnamed_file(handle_, target);
    } else if (::link(named_path_.c_str(), target.c_str()) != 0) {
        ec = detail::last_error();
        if (ec == std::errc::cross_device_link) {
            ec = detail::copy_into_new_file(named_path_.c_str(), target);
        }
    }
    // After a failure the spool file stays, so the caller can publish again under another name,
    // for instance when the first was taken.
    if (!ec) {
        discard();
    }
    return ec;
}

// The prefix is the only test, so this must run while no named spool file in the folder is in use.
// A missing folder ends the loop at once.
void SpoolFile::remove_leftovers(const std::filesystem::path& spool_dir) noexcept {
    std::error_code ec;
    std::filesystem::directory_iterator it(spool_dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(spool_leftover_prefix)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace caravell::platform
