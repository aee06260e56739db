// The expiry sweep as a request runs it: with this run's settings and the current time.
#pragma once

#include "sharing/share_context.hpp"

namespace caravell::sharing {

/// Deletes the stored files older than the configured expiry time (none when expiry is off),
/// and sweeps abandoned uploads as `sweep_abandoned_uploads` does.
void sweep_expired_files(const ShareContext& context) noexcept;

/// Removes the resumable uploads that have received nothing for a day.
void sweep_abandoned_uploads(const ShareContext& context) noexcept;

} // namespace caravell::sharing
