// POST /api: uploads, and the folder and delete actions, read from a multipart form.
#pragma once

#include "http/answer.hpp"
#include "http/request.hpp"
#include "sharing/share_context.hpp"

#include <memory>

namespace caravell::sharing {

/// The folder, beside the store, where uploads are received before they are stored.
std::filesystem::path spool_dir_of(const ShareContext& context);

/// Refuses cross-origin posts; sweeps, creates the store root and takes the limits; reads the
/// whole form, spooling file parts to disk as they arrive; then runs the named action or the
/// upload. Always 200 with compact JSON, except the 403 of a cross-origin post.
asio::awaitable<http::Answer> handle_api_post(std::shared_ptr<const ShareContext> context,
                                              http::Request& request);

} // namespace caravell::sharing
