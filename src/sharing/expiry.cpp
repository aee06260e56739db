// The expiry sweep with this run's settings and the sharing clock.
#include "sharing/expiry.hpp"

#include "sharing/share_clock.hpp"
#include "store/resumable_uploads.hpp"

namespace caravell::sharing {

void sweep_expired_files(const ShareContext& context) noexcept {
    context.store_index->sweep_expired_files(config::expiry_seconds(context.config), share_now());
    sweep_abandoned_uploads(context);
}

void sweep_abandoned_uploads(const ShareContext& context) noexcept {
    store::ResumableUploads(context.store_root).remove_abandoned(share_now());
}

} // namespace caravell::sharing
