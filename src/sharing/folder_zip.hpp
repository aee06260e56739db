// GET /api?action=zip: one folder's files (or the store root's) as one zip download.
#pragma once

#include "http/answer.hpp"
#include "sharing/share_context.hpp"

#include <string_view>

namespace caravell::sharing {

/// The plain files of the folder that `folder_value` names (the store root when it names
/// none), oldest first, each under its original name, as an attachment named after the folder
/// ("uploads.zip" for the root); 404 when that folder does not exist.
http::Answer folder_zip_answer(const ShareContext& context, std::string_view folder_value);

} // namespace caravell::sharing
