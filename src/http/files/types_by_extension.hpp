// The extension-to-media-type table of web servers, compiled in from Debian's mime.types.
#pragma once

#include <string_view>

namespace caravell::http {

/// The extension of the file name `name`: the text after its last dot, without the dot. Empty
/// when the name has no dot or its only dot is its first character (".bashrc" has none).
constexpr std::string_view file_name_extension(std::string_view name) noexcept {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

/// The media type registered for the file-name extension `extension` (without the dot,
/// compared without regard to ASCII case), the first one listed where several are.
/// An empty or unknown extension gives "application/octet-stream".
std::string_view mime_type_for_extension(std::string_view extension) noexcept;

} // namespace caravell::http
