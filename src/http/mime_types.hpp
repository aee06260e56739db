// The extension-to-media-type table of web servers, compiled in from Debian's mime.types.
#pragma once

#include <string_view>

namespace caravell::http {

/// The media type registered for the file-name extension `extension` (without the dot,
/// compared without regard to ASCII case), the first one listed where several are.
/// An empty or unknown extension gives "application/octet-stream".
std::string_view mime_type_for_extension(std::string_view extension) noexcept;

} // namespace caravell::http
