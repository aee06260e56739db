// system_keeps_name on POSIX: any name without a slash or a NUL byte.
#include "platform/entry_names.hpp"

namespace caravell::platform {

bool system_keeps_name(std::string_view name) noexcept {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace caravell::platform
