// system_keeps_name on Windows: the Windows rule.
#include "platform/entry_names.hpp"

namespace caravell::platform {

bool system_keeps_name(std::string_view name) noexcept {
    return windows_keeps_name(name);
}

} // namespace caravell::platform
