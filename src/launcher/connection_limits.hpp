// How many connections the sharing server may hold, in all and per client, and how its
// refusals reach the log.
#pragma once

#include "http/server/server.hpp"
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
/// What one sharing connection holds at most at once: its socket and one open file (a
/// download being sent, the file a zip is reading, or an upload's spool file: a form keeps
/// one open at most).
inline constexpr std::uint64_t descriptors_per_connection = 2;
/// What one sharing connection may hold in memory at once: while a form arrives, its 1 MiB
/// read piece, its read buffer and its coroutine (a zip's buffers are less).
inline constexpr std::uint64_t memory_per_connection = 1280 * 1024;
/// The sharing server's connections may take up to half of the memory the process may use.
inline constexpr std::uint64_t connection_memory_share_divisor = 2;
/// One client may hold up to a quarter of the connections.
inline constexpr std::size_t client_share_divisor = 4;
/// Least time between two log lines about refusals of one kind.
inline constexpr std::chrono::minutes refusal_log_interval{1};

/// The sharing server's connection cap under a limit of `descriptor_limit` open descriptors
/// and `memory_bytes` of usable memory, whichever allows fewer: (descriptor limit - 128) / 2,
/// so that connections at the cap, each with a file open, still leave 128 descriptors to the
/// rest of the process (a descriptor limit under 256 keeps half of itself in reserve: a cap of
/// limit / 4); and half the memory / 1.25 MiB. The cap is at least 1. Neither limit known
/// gives 0: no cap.
std::size_t sharing_connection_cap(std::optional<std::uint64_t> descriptor_limit,
                                   std::optional<std::uint64_t> memory_bytes) noexcept;

/// The connections one client may hold under the cap `connection_cap`: a quarter of it, at
/// least 1; 0 (no limit) when there is no cap.
std::size_t sharing_client_share(std::size_t connection_cap) noexcept;

/// The activity log's line for `refusal`: "Connection limit reached: N connections refused",
/// or for one client that holds its share "Connection limit for one client reached: N
/// connections from ADDRESS refused" (singular for one).
std::string connection_limit_message(const http::ConnectionRefusal& refusal);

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

/// The sharing server's limits under `descriptor_limit` and `memory_bytes`: the connection
/// cap, each client's share of it, and refusals turned into lines of `shared`'s activity log,
/// at most once a minute for each kind. Reads the clock.
http::ServerLimits sharing_server_limits(std::optional<std::uint64_t> descriptor_limit,
                                         std::optional<std::uint64_t> memory_bytes,
                                         std::weak_ptr<SharedLauncherState> shared);

} // namespace caravell::launcher
