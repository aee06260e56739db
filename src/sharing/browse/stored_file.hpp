// One stored file, sent to be viewed in the browser or saved.
#pragma once

#include "http/fields/query.hpp"
#include "http/server/answer.hpp"
#include "http/server/request.hpp"
#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// "preview=NAME": the file NAME of the query's folder, inline under its original name with
/// its media type; a type that can run script (HTML, every XML type) is sandboxed. Whole, or
/// the range asked for; 404 when no readable file is there.
http::Answer preview_answer(const ShareContext& context, const http::Request& request,
                            const http::QueryMap& query);

/// "download=NAME": the same file as an attachment of type application/octet-stream, offered
/// under its original name.
http::Answer download_answer(const ShareContext& context, const http::Request& request,
                             const http::QueryMap& query);

} // namespace caravell::sharing
