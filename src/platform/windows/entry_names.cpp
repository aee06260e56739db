// system_keeps_name on Windows: the Windows rule; system_name_fits: 255 UTF-16 units.
#include "platform/entry_names.hpp"

namespace caravell::platform {

bool system_keeps_name(std::string_view name) noexcept {
    return windows_keeps_name(name);
}

bool system_names_ignore_case() noexcept {
    return true;
}

bool system_name_fits(std::string_view name) noexcept {
    constexpr std::size_t name_max_units = 255;
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A lead byte starts one code point; four-byte ones need a surrogate pair.
        units += (byte & 0xC0U) == 0x80U ? 0 : (byte >= 0xF0U ? 2 : 1);
    }
    return units <= name_max_units;
}

} // namespace caravell::platform
