// SpoolFile's unnamed files on Linux: O_TMPFILE files, linked into the store through /proc when
// complete, so a crash leaves nothing behind. The rest of SpoolFile is posix/spool_file.cpp.
#include "platform/detail/unnamed_file.hpp"

#include "platform/detail/posix_io.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace caravell::platform::detail {

int open_unnamed_file(const std::filesystem::path& dir, std::error_code& ec) noexcept {
    ec.clear();
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, spool_file_mode);
    // These say that the kernel or the file system has no O_TMPFILE: a named file will do.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        ec = last_error();
    }
    return fd;
}

std::error_code link_unnamed_file(int fd, const std::filesystem::path& target) noexcept {
    // The descriptor's /proc link, followed, names the file without the privilege that
    // linkat's AT_EMPTY_PATH needs. Built without allocating: this must not throw.
    constexpr std::string_view fd_folder = "/proc/self/fd/";
    std::array<char, fd_folder.size() + 16> source{};
    fd_folder.copy(source.data(), fd_folder.size());
    std::to_chars(source.data() + fd_folder.size(), source.data() + source.size() - 1, fd);
    if (::linkat(AT_FDCWD, source.data(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return {};
    }
    const auto ec = last_error();
    return ec == std::errc::cross_device_link ? copy_into_new_file(source.data(), target) : ec;
}

} // namespace caravell::platform::detail
