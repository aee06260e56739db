// GET /api?action=zip: one folder's files (or the store root's) as one zip download.
#pragma once

#include "http/server/answer.hpp"
#include "sharing/share_context.hpp"

#include <string_view>

namespace caravell::sharing {

/// The plain files of the folder that `folder_value` names (the store root when it names
/// none), oldest first, each under its original name, as an attachment named after the folder
/// ("uploads.zip" for the root); 404 when that folder cannot be listed. The folder is listed
/// and the archive made on the context's `stream_work` threads, as it is sent. While
/// `max_zips_at_once` zips are being made, 503 with Retry-After.
http::Answer folder_zip_answer(const ShareContext& context, std::string_view folder_value);

} // namespace caravell::sharing
