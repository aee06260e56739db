// The one place where a request's sweep reads the clock.
#include "sharing/expiry.hpp"

#include "store/accounting.hpp"
#include "store/resumable_uploads.hpp"

#include <chrono>

namespace caravell::sharing {
namespace {

std::chrono::sys_seconds now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

void sweep_expired_files(const ShareContext& context) noexcept {
    store::sweep_expired_files(context.upload_dir, config::expiry_seconds(context.config), now());
    sweep_abandoned_uploads(context);
}

void sweep_abandoned_uploads(const ShareContext& context) noexcept {
    store::ResumableUploads(context.upload_dir).remove_abandoned(now());
}

} // namespace caravell::sharing
