// The one step that stores an upload, from a form or a resumable upload alike.
#pragma once

#include "platform/spool_file.hpp"
#include "sharing/share_context.hpp"
#include "store/changes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace caravell::sharing {

/// Where the files of one upload go: the folder that the client's `folder_text` names (the
/// store root when it names none), made when missing; a failure shows when the files fail.
store::PublishTarget upload_target(const ShareContext& context, std::string_view folder_text);

/// Stores the complete `spool` in `target` under the stored name for the file the client sent
/// as `received_name`, at the sharing clock's second (or the next free one). Gives the stored
/// name; nothing when it could not be stored, such as a name with a NUL, which no file system
/// holds (the naming rules would quietly make it "file").
std::optional<std::string> publish_upload(store::PublishTarget& target, platform::SpoolFile& spool,
                                          std::string_view received_name);

} // namespace caravell::sharing
