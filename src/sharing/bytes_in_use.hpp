// What the quota counts as taken: stored files and the room held for unfinished uploads.
#pragma once

#include "sharing/share_context.hpp"

#include <cstdint>

namespace caravell::sharing {

/// The store's total size plus the bytes that unfinished resumable uploads still need, so that
/// a started upload keeps its room against every other upload, after a restart too. The
/// storage figures shown to users count stored files only.
std::int64_t bytes_in_use(const ShareContext& context) noexcept;

} // namespace caravell::sharing
