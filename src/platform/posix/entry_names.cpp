// system_keeps_name on POSIX: any name without a slash or a NUL byte, but for "." and "..";
// system_name_fits: 255 bytes.
#include "platform/entry_names.hpp"

namespace caravell::platform {

bool system_keeps_name(std::string_view name) noexcept {
    // "." and ".." name the folder itself and its parent, never a new entry.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool system_names_ignore_case() noexcept {
#if defined(__APPLE__)
    return true; // APFS and HFS+ as macOS formats them
#else
    return false;
#endif
}

bool system_name_fits(std::string_view name) noexcept {
    constexpr std::size_t name_max_bytes = 255; // NAME_MAX of every common file system
    return name.size() <= name_max_bytes;
}

} // namespace caravell::platform
