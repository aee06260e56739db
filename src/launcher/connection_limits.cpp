// The sharing server's connection cap, each client's share, and the throttled log lines of
// their refusals.
#include "launcher/connection_limits.hpp"

#include <algorithm>
#include <limits>

namespace caravell::launcher {

std::size_t sharing_connection_cap(std::optional<std::uint64_t> descriptor_limit,
                                   std::optional<std::uint64_t> memory_bytes) noexcept {
    if (!descriptor_limit && !memory_bytes) {
        return 0;
    }
    std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
    if (descriptor_limit) {
        const std::uint64_t limit = *descriptor_limit;
        // A tiny limit cannot spare 128: keep half of it for the rest of the process instead.
        const std::uint64_t reserve = std::min(descriptor_reserve, limit / 2);
        cap = (limit - reserve) / descriptors_per_connection;
    }
    if (memory_bytes) {
        cap =
            std::min(cap, *memory_bytes / connection_memory_share_divisor / memory_per_connection);
    }
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(cap, 1, std::numeric_limits<std::size_t>::max()));
}

std::size_t sharing_client_share(std::size_t connection_cap) noexcept {
    if (connection_cap == 0) {
        return 0;
    }
    return std::max<std::size_t>(1, connection_cap / client_share_divisor);
}

std::string connection_limit_message(const http::ConnectionRefusal& refusal) {
    const auto count = std::to_string(refusal.refused_so_far) +
                       (refusal.refused_so_far == 1 ? " connection" : " connections");
    if (refusal.client) {
        return "Connection limit for one client reached: " + count + " from " +
               refusal.client->to_string() + " refused";
    }
    return "Connection limit reached: " + count + " refused";
}

bool RefusalLogThrottle::due(std::chrono::steady_clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (last_logged_ && now - *last_logged_ < refusal_log_interval) {
        return false;
    }
    last_logged_ = now;
    return true;
}

http::ServerLimits sharing_server_limits(std::optional<std::uint64_t> descriptor_limit,
                                         std::optional<std::uint64_t> memory_bytes,
                                         std::weak_ptr<SharedLauncherState> shared) {
    http::ServerLimits limits;
    limits.max_connections = sharing_connection_cap(descriptor_limit, memory_bytes);
    limits.max_connections_per_client = sharing_client_share(limits.max_connections);
    // One throttle per kind for the program's life: a restart does not bring a second line
    // sooner, and refusals of one client do not hide that the server is full.
    auto server_full = std::make_shared<RefusalLogThrottle>();
    auto client_full = std::make_shared<RefusalLogThrottle>();
    limits.on_connection_refused = [server_full, client_full, shared = std::move(shared)](
                                       const http::ConnectionRefusal& refusal) {
        auto& throttle = refusal.client ? *client_full : *server_full;
        if (!throttle.due(std::chrono::steady_clock::now())) {
            return;
        }
        if (const auto state = shared.lock()) {
            state->post_locked([line = connection_limit_message(refusal)](LauncherState& locked) {
                add_log(locked.logs, line);
            });
        }
    };
    return limits;
}

} // namespace caravell::launcher
