// Keeps the storage quota under concurrency: bytes still being received count against the room
// of every other upload, and the final check and publication of a request's files run alone,
// within this process and against other processes serving the same store.
#pragma once

#include "http/beast_fwd.hpp"
#include "platform/file_lock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <type_traits>

namespace caravell::sharing {

class QuotaGuard {
public:
    /// A guard whose exclusive sections run on `executor`, one at a time, holding the lock file
    /// `lock_file` meanwhile (created when missing).
    QuotaGuard(asio::any_io_executor executor, std::filesystem::path lock_file)
        : strand_(asio::make_strand(std::move(executor))), lock_file_(std::move(lock_file)) {}

    /// Bytes reserved by the uploads of this process that are still being received.
    std::atomic<std::int64_t>& receiving() noexcept { return receiving_; }

    /// Runs `section()` alone and gives its result: one section at a time in this process (a
    /// waiting request holds no worker), and while this process holds the lock file, so two
    /// processes never decide at once either. A lock file that cannot be taken (a read-only
    /// folder) leaves only the first guarantee.
    template <typename Section>
    asio::awaitable<std::invoke_result_t<Section>> exclusive(Section section) {
        using Result = std::invoke_result_t<Section>;
        // Named rather than a temporary inside the co_await: GCC 12 mishandles the lifetime of
        // temporaries with destructors in co_await expressions.
        auto task = [this, section = std::move(section)]() mutable -> asio::awaitable<Result> {
            const auto lock = lock_other_processes();
            co_return section();
        };
        co_return co_await asio::co_spawn(strand_, std::move(task), asio::use_awaitable);
    }

private:
    /// The lock file, held; nothing when it cannot be taken.
    std::optional<platform::FileLock> lock_other_processes() const;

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
