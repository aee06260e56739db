// The sharing application: its route table over one ShareContext.
#pragma once

#include "http/router.hpp"
#include "sharing/share_context.hpp"

#include <memory>

namespace caravell::sharing {

/// A request whose Host does not name this server (see `is_acceptable_host`) is refused with
/// 403 and an empty body. GET and POST of exactly "/api" go to the API, the requests of the
/// resumable-upload protocol (see `is_resumable_upload_request`) to its handler; every other
/// request, whatever its method and path, goes to the page-and-asset handler.
http::Handler build_sharing_app(std::shared_ptr<const ShareContext> context);

} // namespace caravell::sharing
