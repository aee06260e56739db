// The lock file of the quota guard, and reservations of bytes being received.
#include "sharing/uploads/quota_guard.hpp"

#include "store/accounting.hpp"

#include <limits>

namespace caravell::sharing {

QuotaGuard::LockAttempt QuotaGuard::lock_other_processes() const {
    std::error_code ec;
    auto lock = platform::FileLock::try_acquire(lock_file_, ec);
    const bool held_elsewhere = ec == std::errc::resource_unavailable_try_again;
    return {std::move(lock), !held_elsewhere};
}

bool ReservedBytes::try_reserve(std::uint64_t bytes, std::int64_t used,
                                std::int64_t storage_limit_bytes) {
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
    const auto wanted = static_cast<std::int64_t>(bytes);
    // Reserve first, then check: two requests racing for the last room can both be refused,
    // never both admitted.
    const auto all = receiving_.fetch_add(wanted) + wanted;
    if (store::saturating_add(used, static_cast<std::uint64_t>(all)) > storage_limit_bytes) {
        receiving_.fetch_sub(wanted);
        return false;
    }
    held_ += wanted;
    return true;
}

void ReservedBytes::release(std::int64_t bytes) noexcept {
    receiving_.fetch_sub(bytes);
    held_ -= bytes;
}

} // namespace caravell::sharing
