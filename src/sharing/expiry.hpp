// The expiry sweep as a request runs it: with this run's settings and the current time.
#pragma once

#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// Deletes the stored files older than the configured expiry time; nothing when expiry is off.
void sweep_expired_files(const ShareContext& context) noexcept;

} // namespace caravell::sharing
