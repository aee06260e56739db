// The sharing server's connection cap and the throttled log line of its refusals.
#include "launcher/connection_limits.hpp"

#include <algorithm>
#include <limits>

namespace caravell::launcher {

std::size_t sharing_connection_cap(std::optional<std::uint64_t> descriptor_limit) noexcept {
    if (!descriptor_limit) {
        return 0;
    }
    const std::uint64_t limit = *descriptor_limit;
    // A tiny limit cannot spare 128: keep half of it for the rest of the process instead.
    const std::uint64_t reserve = std::min(descriptor_reserve, limit / 2);
    const std::uint64_t cap =
        std::max<std::uint64_t>(1, (limit - reserve) / descriptors_per_connection);
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(cap, std::numeric_limits<std::size_t>::max()));
}

std::string connection_limit_message(std::uint64_t refused_so_far) {
    return "Connection limit reached: " + std::to_string(refused_so_far) +
           (refused_so_far == 1 ? " connection refused" : " connections refused");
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
                                         std::weak_ptr<SharedLauncherState> shared) {
    http::ServerLimits limits;
    limits.max_connections = sharing_connection_cap(descriptor_limit);
    // One throttle for the program's life: a restart does not bring a second line sooner.
    auto throttle = std::make_shared<RefusalLogThrottle>();
    limits.on_connection_refused = [throttle, shared = std::move(shared)](std::uint64_t refused) {
        if (!throttle->due(std::chrono::steady_clock::now())) {
            return;
        }
        if (const auto state = shared.lock()) {
            state->post_locked([refused](LauncherState& locked) {
                add_log(locked.logs, connection_limit_message(refused));
            });
        }
    };
    return limits;
}

} // namespace caravell::launcher
