// The sharing page, filled in from its template, and the static assets it loads.
#pragma once

#include "http/server/answer.hpp"
#include "http/server/request.hpp"
#include "sharing/share_context.hpp"

#include <optional>
#include <string_view>

namespace caravell::sharing {

/// The template `index.html` of the web folder with its two placeholders filled in. 500 "Index
/// not found" (no Content-Type) when it cannot be read as UTF-8. The caller has swept.
http::Answer serve_page(const ShareContext& context);

/// True for the page's own paths, "/" and "/index.html": the requests that sweep the store.
bool is_page_request(const http::Request& request);

/// Answers every request that is not GET or POST of "/api": the page for "/" and
/// "/index.html" (after the expiry sweep), an allowed asset of the web folder, or 404 with an empty
/// body.
http::Answer handle_page_or_asset(const ShareContext& context, const http::Request& request);

/// The asset path a request path names, normalised ("\" as "/", no leading "/"), or nothing
/// when the rules refuse it: dot segments and hidden names, the store, the deny-listed names,
/// and extensions outside the asset table.
std::optional<std::string> allowed_asset_path(std::string_view page_path);

} // namespace caravell::sharing
