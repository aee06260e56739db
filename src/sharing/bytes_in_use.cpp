// The quota's count of taken bytes, from the store index.
#include "sharing/bytes_in_use.hpp"

#include "store/accounting.hpp"
#include "store/resumable_uploads.hpp"

namespace caravell::sharing {

std::int64_t bytes_in_use(const ShareContext& context) noexcept {
    const auto held = store::ResumableUploads(context.upload_dir).room_held();
    return store::saturating_add(context.store_index->total_size(),
                                 static_cast<std::uint64_t>(held));
}

} // namespace caravell::sharing
