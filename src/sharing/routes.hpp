// The sharing application: every route of the sharing server, in one table over one
// ShareContext.
#pragma once

#include "http/server/router.hpp"
#include "sharing/share_context.hpp"

#include <memory>

namespace caravell::sharing {

/// The sharing server's handler. Every request first passes the Host check (403 with an empty
/// body for a name that does not name this server, see `is_acceptable_host`); then GET /api by
/// its "action" (or "preview", "download", else the page), POST /api by its form's "action"
/// (else an upload), the resumable-upload protocol below /api/uploads, and the page or an
/// asset for everything else, whatever its method and path.
http::Handler build_sharing_app(std::shared_ptr<const ShareContext> context);

} // namespace caravell::sharing
