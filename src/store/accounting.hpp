// The store's counted size, the quota and per-file limit checks, and the storage figures.
#pragma once

#include <cstdint>
#include <filesystem>

namespace caravell::store {

/// `total` + `size`, saturating at the largest signed 64-bit value; a negative `total` counts
/// as 0 there.
std::int64_t saturating_add(std::int64_t total, std::uint64_t size) noexcept;

/// The plain files directly inside one folder (not following links, nothing deeper).
struct FolderTotals {
    std::uint64_t file_count = 0;
    /// Their sizes added up with `saturating_add`.
    std::int64_t size = 0;
};

/// The totals of `folder`; zero when it cannot be listed.
FolderTotals folder_totals(const std::filesystem::path& folder);

/// True when a file of `size` bytes is over the per-file limit `max_upload_bytes`: exactly -1
/// means no limit, and any other negative limit refuses everything.
bool exceeds_file_limit(std::int64_t max_upload_bytes, std::uint64_t size) noexcept;

/// True when adding `size` bytes to `used` would pass the quota `storage_limit_bytes`.
bool exceeds_quota(std::int64_t used, std::int64_t storage_limit_bytes,
                   std::uint64_t size) noexcept;

/// Bytes held by the store at `root`: the size of each entry of the root that is not a folder,
/// plus, for each folder of the root (following links), the sizes of its plain files. Nothing
/// deeper is counted. A root or folder that cannot be listed adds 0; the sum saturates at the
/// largest signed 64-bit value. Never fails.
std::int64_t store_total_size(const std::filesystem::path& root) noexcept;

/// The storage figures of the "storage" answer, in bytes and percent.
struct StorageFigures {
    std::int64_t used = 0;
    std::int64_t total = 0;
    /// total - used when that is positive, else 0.
    std::int64_t available = 0;
    /// used / total * 100 capped at 100.0, not rounded; 0.0 when total is 0 or less.
    double percentage = 0.0;
};

/// The figures for `used` bytes (normally `store_total_size`) under a quota of
/// `storage_limit_bytes`.
StorageFigures storage_figures(std::int64_t used, std::int64_t storage_limit_bytes) noexcept;

} // namespace caravell::store
