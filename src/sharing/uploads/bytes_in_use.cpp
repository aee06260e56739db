// The quota's count of taken bytes, from the store index and the unfinished uploads.
#include "sharing/uploads/bytes_in_use.hpp"

#include "sharing/share_clock.hpp"
#include "store/accounting.hpp"
#include "store/resumable_uploads.hpp"

#include <algorithm>

namespace caravell::sharing {

std::int64_t room_held_for_uploads(const ShareContext& context) noexcept {
    const auto limit = config::storage_limit_bytes(context.config);
    // Clamped at zero before the cast below: a limit of -8 would give -2, which as an unsigned
    // number is an enormous allowance. A limit of 10 gives 2, rounded down.
    const auto per_client = std::max<std::int64_t>(limit / client_reservation_divisor, 0);
    return store::ResumableUploads(context.store_root)
        .room_held(share_now(), static_cast<std::uint64_t>(per_client));
}

std::int64_t bytes_in_use(const ShareContext& context) noexcept {
    // Saturating, since a total that wrapped round could make an overfull store pass the quota.
    return store::saturating_add(context.store_index->total_size(),
                                 static_cast<std::uint64_t>(room_held_for_uploads(context)));
}

} // namespace caravell::sharing
