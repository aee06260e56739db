// Keeps the storage quota under concurrency: bytes still being received count against the room
// of every other upload, and the final check and publication of a request's files run alone,
// within this process and against other processes serving the same store.
#pragma once

#include "async/run_on.hpp"
#include "platform/file_lock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <type_traits>

namespace caravell::sharing {

/// How long a request waits for another process to let go of the quota's lock file before
/// it is told that the store is busy.
inline constexpr std::chrono::seconds quota_lock_wait{10};

class QuotaGuard {
public:
    /// A guard whose exclusive sections run on `executor`, one at a time, holding the lock file
    /// `lock_file` meanwhile (created when missing).
    QuotaGuard(asio::any_io_executor executor, std::filesystem::path lock_file)
        : strand_(asio::make_strand(std::move(executor))), lock_file_(std::move(lock_file)) {}

    /// Bytes reserved by the uploads of this process that are still being received.
    std::atomic<std::int64_t>& receiving() noexcept { return receiving_; }

    /// Runs `section()` alone and gives its result: one section at a time in this process, and
    /// while this process holds the lock file, so two processes never decide at once either.
    /// Nothing when another process holds the lock file for `quota_lock_wait` from the call:
    /// the store is busy. The wait holds no thread. A lock file that cannot be taken at all
    /// (a read-only folder, a link in its place) leaves only the first guarantee.
    template <typename Section>
    asio::awaitable<std::optional<std::invoke_result_t<Section>>> exclusive(Section section) {
        using Result = std::optional<std::invoke_result_t<Section>>;
        const auto deadline = std::chrono::steady_clock::now() + quota_lock_wait;
        auto task = [this, deadline,
                     section = std::move(section)]() mutable -> asio::awaitable<Result> {
            for (;;) {
                // The section runs without a pause, so the strand keeps it alone in here.
                if (auto lock = lock_other_processes(); lock.taken_or_unavailable) {
                    co_return section();
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    co_return std::nullopt;
                }
                asio::steady_timer pause(strand_, lock_retry_gap);
                co_await pause.async_wait(asio::use_awaitable);
            }
        };
        co_return co_await async::spawn_on(strand_, std::move(task));
    }

private:
    static constexpr std::chrono::milliseconds lock_retry_gap{50};

    struct LockAttempt {
        /// Held until the attempt is dropped; nothing when it was not taken.
        std::optional<platform::FileLock> lock;
        /// Taken, or the lock file cannot be taken at all (only another holder means wait).
        bool taken_or_unavailable = false;
    };

    LockAttempt lock_other_processes() const;

    asio::strand<asio::any_io_executor> strand_;
    std::filesystem::path lock_file_;
    std::atomic<std::int64_t> receiving_{0};
};

/// One request's share of `QuotaGuard::receiving`, given back when it ends.
class ReservedBytes {
public:
    explicit ReservedBytes(std::atomic<std::int64_t>& receiving) : receiving_(receiving) {}
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;
    ~ReservedBytes() { release(held_); }

    /// Reserves `bytes` more when `used` plus every reservation of the process (this one's
    /// included) plus `bytes` stays within `storage_limit_bytes`; reserves nothing and gives
    /// false otherwise.
    bool try_reserve(std::uint64_t bytes, std::int64_t used, std::int64_t storage_limit_bytes);

    /// Gives back `bytes` of what this request holds.
    void release(std::int64_t bytes) noexcept;

private:
    std::atomic<std::int64_t>& receiving_;
    std::int64_t held_ = 0;
};

} // namespace caravell::sharing
