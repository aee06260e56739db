// The expiry sweep: deleting what has outlived the expiry time, anywhere in the store.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace caravell::store {

/// Deletes every non-folder entry below `root`, at any depth, whose age (`now` minus its
/// modification time) is strictly greater than `expiry_seconds`; folders always stay. Does
/// nothing when `expiry_seconds` is 0 or less, or when `now` lies before 1970. An entry modified
/// before 1970 has no computable age and is never deleted; one modified in the future has a
/// negative age and stays. Folders reached through symbolic links are walked too when their
/// real path lies inside the store's, each directory at most once per sweep (by its canonical
/// path), so link cycles end; a linked folder outside the store is never touched. Listing and
/// deletion failures are ignored. `now` is a parameter so that callers own the clock.
void sweep_expired_files(const std::filesystem::path& root, std::int64_t expiry_seconds,
                         std::chrono::sys_seconds now) noexcept;

/// As `sweep_expired_files` of the store at `root`, but walking only `folder`, a folder inside
/// it, and what lies below `folder`.
void sweep_expired_files_in(const std::filesystem::path& root, const std::filesystem::path& folder,
                            std::int64_t expiry_seconds, std::chrono::sys_seconds now) noexcept;

} // namespace caravell::store
