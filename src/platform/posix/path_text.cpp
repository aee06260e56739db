// Paths as text on POSIX: names are bytes, UTF-8 by convention.
#include "platform/path_text.hpp"

namespace caravell::platform {

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string file_name_bytes(const std::filesystem::path& p) {
    return p.filename().native();
}

} // namespace caravell::platform
