// AppendFile on POSIX systems: a descriptor opened with O_APPEND.
#include "platform/append_file.hpp"

#include "platform/detail/posix_io.hpp"

#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace caravell::platform {

// Opens an existing file for appending and hands out an object that holds the descriptor; O_APPEND
// puts each write at the file's end as it is at that moment. There is no O_CREAT, so a missing
// file is an error told through `ec`.
std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    AppendFile file;
    file.handle_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (file.handle_ < 0) {
        ec = detail::last_error();
        return std::nullopt;
    }
    return file;
}

std::error_code AppendFile::write(std::span<const char> bytes) noexcept {
    return detail::write_all(handle_, std::string_view(bytes.data(), bytes.size()));
}

void AppendFile::close() noexcept {
    if (handle_ >= 0) {
        ::close(handle_);
        // The reset makes a second close() do nothing.
        handle_ = -1;
    }
}

} // namespace caravell::platform
