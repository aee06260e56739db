// The lowest rate at which a request body may arrive, judged over windows of waiting time.
#pragma once

#include <chrono>
#include <cstdint>

namespace caravell::http {

/// Judges how fast a body arrives from the time spent waiting for it: time the handler spends
/// between reads is not the client's, so it does not count. Each time `window` of waiting has
/// gone by, the bytes received meanwhile must average at least `min_bytes_per_second`;
/// then the count starts again. A floor of 0 or an empty window judges nothing.
class BodyRateFloor {
public:
    BodyRateFloor(std::uint64_t min_bytes_per_second, std::chrono::seconds window) noexcept
        : min_bytes_per_second_(min_bytes_per_second), window_(window) {}

    /// Notes `bytes` that arrived after waiting `waited`. False when a window has just ended
    /// below the floor: the body is too slow and its reading should end.
    bool note(std::uint64_t bytes, std::chrono::steady_clock::duration waited) noexcept;

private:
    std::uint64_t min_bytes_per_second_;
    std::chrono::seconds window_;
    std::chrono::steady_clock::duration waited_{};
    std::uint64_t received_ = 0;
};

} // namespace caravell::http
