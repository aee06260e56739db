// The one place where a request's sweep reads the clock.
#include "sharing/expiry.hpp"

#include "store/accounting.hpp"
#include "store/resumable_uploads.hpp"

#include <chrono>

namespace caravell::sharing {

void sweep_expired_files(const ShareContext& context) noexcept {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    store::sweep_expired_files(context.upload_dir, config::expiry_seconds(context.config), now);
    store::ResumableUploads(context.upload_dir).remove_abandoned(now);
}

} // namespace caravell::sharing
