// GET /api: file and folder lists, storage figures, upload limits, the sharing page's
// addresses, preview and download.
#pragma once

#include "http/answer.hpp"
#include "http/request.hpp"
#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// Sweeps, then answers the operation the request's query names ("action", then "preview",
/// then "download"), or the sharing page when it names none. One sweep serves the page too: a
/// second right after it could find nothing the first left.
http::Answer handle_api_get(const ShareContext& context, const http::Request& request);

} // namespace caravell::sharing
