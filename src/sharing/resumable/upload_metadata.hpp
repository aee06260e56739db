// The Upload-Metadata header of a resumable upload: comma-separated "key base64value" pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caravell::sharing {

/// The pairs a resumable upload is created with that this server reads; other keys are
/// accepted and ignored. Values are the decoded bytes, not yet checked or cleaned.
struct UploadMetadata {
    std::optional<std::string> filename;
    std::optional<std::string> folder;
};

/// Reads the header value `header`: pairs separated by ",", each a key and, after one space,
/// its value in base64 (a key may stand alone, for an empty value); spaces around a pair are
/// ignored. Nothing when a pair is malformed (an empty key, a value that is not base64, more
/// than one space) or a key appears twice.
std::optional<UploadMetadata> parse_upload_metadata(std::string_view header);

} // namespace caravell::sharing
