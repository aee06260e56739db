// How many connections the sharing server may hold, and how its refusals reach the log.
#pragma once

#include "http/server.hpp"
#include "launcher/state.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace caravell::launcher {

/// Descriptors that the sharing server's connections never reach: the launcher's own
/// connections and listener, the sharing listeners, the event loop, config reads, the sweep's
/// folder walks and the browser opener.
inline constexpr std::uint64_t descriptor_reserve = 128;
/// What one sharing connection may hold at once: its socket and one open file (a download
/// being sent or an upload's spool file).
inline constexpr std::uint64_t descriptors_per_connection = 2;
/// Least time between two "Connection limit reached" lines.
inline constexpr std::chrono::minutes refusal_log_interval{1};

/// The sharing server's connection cap under a limit of `descriptor_limit` open descriptors:
/// (limit - 128) / 2, so that connections at the cap, each with a file open, still leave 128
/// descriptors to the rest of the process. A limit under 256 keeps half of itself in reserve
/// (a cap of limit / 4), and the cap is at least 1. No limit gives 0: no cap.
std::size_t sharing_connection_cap(std::optional<std::uint64_t> descriptor_limit) noexcept;

/// "Connection limit reached: N connections refused" (singular for one).
std::string connection_limit_message(std::uint64_t refused_so_far);

/// Lets refusals through to the log at most once per `refusal_log_interval`: the first at
/// once, later ones once the interval since the last line has passed. Safe from any thread.
class RefusalLogThrottle {
public:
    /// True when a line should be logged for a refusal at `now`; the caller then logs it.
    bool due(std::chrono::steady_clock::time_point now);

private:
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_logged_; // guarded by mutex_
};

/// The sharing server's limits under `descriptor_limit`: the connection cap, and refusals
/// turned into lines of `shared`'s activity log, at most once a minute. Reads the clock.
http::ServerLimits sharing_server_limits(std::optional<std::uint64_t> descriptor_limit,
                                         std::weak_ptr<SharedLauncherState> shared);

} // namespace caravell::launcher
