// The figures the sharing page shows: storage and upload limits.
#pragma once

#include "http/server/answer.hpp"
#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// "action=storage": bytes used, the quota, bytes left and the share used, and "reserved":
/// the room that uploads still arriving hold against the quota beyond the stored files
/// (unfinished resumable uploads, forms being received), which no other upload can take
/// meanwhile.
http::Answer storage_report(const ShareContext& context);

/// "action=upload_limits": the per-file limit in the words and keys the page and older
/// clients read.
http::Answer upload_limits(const ShareContext& context);

} // namespace caravell::sharing
