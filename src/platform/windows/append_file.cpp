// AppendFile on Windows: a handle with append access only, so every write lands at the end.
#include "platform/append_file.hpp"

#include "platform/detail/windows_io.hpp"

#include <string_view>

namespace caravell::platform {

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    AppendFile file;
    // Readers may look and the file may be deleted while it grows, as on POSIX systems.
    file.handle_ = detail::opened_or_none(
        ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle_ == no_native_file) {
        ec = detail::last_error();
        return std::nullopt;
    }
    return file;
}

std::error_code AppendFile::write(std::span<const char> bytes) noexcept {
    return detail::write_all(handle_, std::string_view(bytes.data(), bytes.size()));
}

void AppendFile::close() noexcept {
    if (handle_ != no_native_file) {
        ::CloseHandle(handle_);
        handle_ = no_native_file;
    }
}

} // namespace caravell::platform
