// Paths as text on Windows: names are UTF-16, converted at this edge.
#include "platform/path_text.hpp"

namespace caravell::platform {

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string file_name_bytes(const std::filesystem::path& p) {
    // Names may hold unpaired surrogates, which the conversion refuses: each becomes U+FFFD,
    // as an ill-formed byte does on POSIX systems.
    auto name = p.filename().native();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool high = name[i] >= 0xD800 && name[i] <= 0xDBFF;
        if (high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            ++i;
        } else if (name[i] >= 0xD800 && name[i] <= 0xDFFF) {
            name[i] = 0xFFFD;
        }
    }
    const auto utf8 = std::filesystem::path(name).u8string();
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

} // namespace caravell::platform
