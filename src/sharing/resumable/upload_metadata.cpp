// Reading Upload-Metadata pair by pair.
#include "sharing/resumable/upload_metadata.hpp"

#include "text/base64.hpp"

#include <set>

namespace caravell::sharing {
namespace {

std::string_view trim_spaces(std::string_view text) {
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

} // namespace

std::optional<UploadMetadata> parse_upload_metadata(std::string_view header) {
    UploadMetadata metadata;
    std::set<std::string_view> keys;
    if (trim_spaces(header).empty()) {
        return metadata;
    }
    for (std::size_t start = 0; start <= header.size();) {
        auto end = header.find(',', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const auto pair = trim_spaces(header.substr(start, end - start));
        start = end + 1;
        const auto space = pair.find(' ');
        const auto key = pair.substr(0, space);
        const auto encoded =
            space == std::string_view::npos ? std::string_view{} : pair.substr(space + 1);
        auto value = text::decode_base64(encoded);
        if (key.empty() || !value || !keys.insert(key).second) {
            return std::nullopt;
        }
        if (key == "filename") {
            metadata.filename = std::move(*value);
        } else if (key == "folder") {
            metadata.folder = std::move(*value);
        }
    }
    return metadata;
}

} // namespace caravell::sharing
