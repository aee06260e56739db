// Store size, the limit checks and the storage figures.
#include "store/accounting.hpp"

#include "store/listing.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

// Adds up the bytes in the store and compares them with the limits. The sums go through one
// addition that stops at this largest value instead of wrapping, so a huge total still counts as
// over a smaller quota. The store's size is gathered from its folders' totals, and the caller
// passes it back in as the used bytes. Nothing is remembered between calls.
constexpr std::int64_t max_bytes = std::numeric_limits<std::int64_t>::max();

} // namespace

std::int64_t saturating_add(std::int64_t total, std::uint64_t size) noexcept {
    // Subtracting first keeps the test itself from overflowing: with 10 bytes of room left, a size
    // of 9 is added normally and 10 or more gives the maximum.
    const auto room = static_cast<std::uint64_t>(max_bytes - std::max<std::int64_t>(total, 0));
    return size >= room ? max_bytes : total + static_cast<std::int64_t>(size);
}

FolderTotals folder_totals(const fs::path& folder) {
    FolderTotals totals;
    for (const auto& entry : list_entries(folder).value_or(std::vector<Entry>{})) {
        if (entry.is_plain_file) {
            ++totals.file_count;
            totals.size = saturating_add(totals.size, entry.size);
        }
    }
    return totals;
}

bool exceeds_file_limit(std::int64_t max_upload_bytes, std::uint64_t size) noexcept {
    // Negative limits are settled before the cast, which would turn them into huge allowances. A
    // limit of 0 admits only empty files.
    return max_upload_bytes != -1 &&
           (max_upload_bytes < 0 || size > static_cast<std::uint64_t>(max_upload_bytes));
}

bool exceeds_quota(std::int64_t used, std::int64_t storage_limit_bytes,
                   std::uint64_t size) noexcept {
    // Filling the quota exactly is allowed: with 90 used of 100, 10 more bytes pass and 11 do not.
    return saturating_add(used, size) > storage_limit_bytes;
}

std::int64_t store_total_size(const fs::path& root) noexcept {
    std::int64_t total = 0;
    try {
        const auto entries = list_entries(root);
        if (!entries) {
            return 0;
        }
        for (const auto& entry : *entries) {
            // A folder's total is never negative.
            const auto size = entry.is_folder
                                  ? static_cast<std::uint64_t>(folder_totals(entry.path).size)
                                  : entry.size;
            total = saturating_add(total, size);
        }
    } catch (...) {
        // Only allocation can throw here; the count so far is the best answer left.
    }
    return total;
}

StorageFigures storage_figures(std::int64_t used, std::int64_t storage_limit_bytes) noexcept {
    StorageFigures figures;
    figures.used = used;
    figures.total = storage_limit_bytes;
    if (storage_limit_bytes > used) {
        // A negative `used` could make the difference overflow; it saturates instead.
        const bool fits = used >= 0 || storage_limit_bytes <= max_bytes + used;
        // With 150 used of 100 this branch is skipped, so available stays 0 while the percentage
        // is capped at 100.
        figures.available = fits ? storage_limit_bytes - used : max_bytes;
    }
    if (storage_limit_bytes > 0) {
        const double percent =
            static_cast<double>(used) / static_cast<double>(storage_limit_bytes) * 100.0;
        figures.percentage = std::min(percent, 100.0);
    }
    return figures;
}

} // namespace caravell::store
