// Reading Upload-Metadata pair by pair.
#include "sharing/resumable/upload_metadata.hpp"

#include "text/ascii.hpp"
#include "text/base64.hpp"

#include <set>

namespace caravell::sharing {

// Splits the header at commas into pairs of a key and a base64 value; one malformed pair voids the
// whole header, which create_upload answers with 400.
std::optional<UploadMetadata> parse_upload_metadata(std::string_view header) {
    UploadMetadata metadata;
    std::set<std::string_view> keys;
    // A blank header is valid and names nothing; the loop would refuse its empty key.
    if (text::trim(header, " ").empty()) {
        return metadata;
    }
    // With `<=`, a trailing comma gets one more round: "a," ends with start 2 at size 2, an empty
    // pair, refused below.
    for (std::size_t start = 0; start <= header.size();) {
        auto end = header.find(',', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const auto pair = text::trim(header.substr(start, end - start), " ");
        start = end + 1;
        const auto space = pair.find(' ');
        const auto key = pair.substr(0, space);
        const auto encoded =
            space == std::string_view::npos ? std::string_view{} : pair.substr(space + 1);
        auto value = text::decode_base64(encoded);
        // Repeated keys are refused, even ones ignored below.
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
