// What the quota counts as taken: stored files and the room held for unfinished uploads.
#pragma once

#include "sharing/share_context.hpp"

#include <cstdint>

namespace caravell::sharing {

/// One client's unfinished resumable uploads hold room for at most a quarter of the quota for
/// the bytes they still expect.
inline constexpr std::int64_t client_reservation_divisor = 4;

/// The room unfinished resumable uploads hold (see `store::ResumableUploads::room_held`), each
/// client's unsent bytes counted up to a quarter of the quota; it holds across restarts.
std::int64_t room_held_for_uploads(const ShareContext& context) noexcept;

/// The store's total size plus `room_held_for_uploads`, so that a started upload keeps its
/// room against every other upload.
std::int64_t bytes_in_use(const ShareContext& context) noexcept;

} // namespace caravell::sharing
