// The Windows rule for names, as plain text logic.
#include "platform/entry_names.hpp"

#include <algorithm>
#include <array>

namespace caravell::platform {
namespace {

constexpr std::string_view refused_characters = "<>:\"/\\|?*";

using namespace std::string_view_literals;
constexpr std::array device_names = {
    "con"sv, "prn"sv, "aux"sv, "nul"sv, "com1"sv, "com2"sv, "com3"sv, "com4"sv, "com5"sv, "com6"sv,
    "com7"sv, "com8"sv, "com9"sv, "lpt1"sv, "lpt2"sv, "lpt3"sv, "lpt4"sv, "lpt5"sv, "lpt6"sv,
    "lpt7"sv, "lpt8"sv, "lpt9"sv, "conin$"sv, "conout$"sv,
    // COM and LPT with superscript one, two and three
    "com\xC2\xB9"sv, "com\xC2\xB2"sv, "com\xC2\xB3"sv, "lpt\xC2\xB9"sv, "lpt\xC2\xB2"sv,
    "lpt\xC2\xB3"sv};

/// `stem` is `device` in any letter case (device names are ASCII; this library sits below the
/// text helpers).
bool is_device(std::string_view stem, std::string_view device) {
    return std::equal(stem.begin(), stem.end(), device.begin(), device.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

bool is_refused_character(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           refused_characters.find(c) != std::string_view::npos;
}

bool names_a_device(std::string_view name) {
    // "nul.txt" and "NUL .tar.gz" name the device as well: the part before the first dot counts,
    // without the spaces that end it.
    auto stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    return std::any_of(device_names.begin(), device_names.end(),
                       [stem](std::string_view device) { return is_device(stem, device); });
}

} // namespace

bool windows_keeps_name(std::string_view name) noexcept {
    if (name.empty() || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), is_refused_character) && !names_a_device(name);
}

std::string windows_safe_name(std::string_view name) {
    std::string safe(name);
    std::replace_if(safe.begin(), safe.end(), is_refused_character, '_');
    for (auto end = safe.size(); end > 0 && (safe[end - 1] == '.' || safe[end - 1] == ' '); --end) {
        safe[end - 1] = '_';
    }
    if (names_a_device(safe)) {
        safe.insert(std::min(safe.find('.'), safe.size()), "_");
    }
    return safe.empty() ? "_" : safe;
}

} // namespace caravell::platform
