// BodyRateFloor: windows of waiting time and the bytes they brought.
#include "http/bodies/body_rate.hpp"

namespace caravell::http {

bool BodyRateFloor::note(std::uint64_t bytes, std::chrono::steady_clock::duration waited) noexcept {
    if (min_bytes_per_second_ == 0 || window_ <= std::chrono::seconds::zero()) {
        return true;
    }
    waited_ += waited;
    received_ += bytes;
    if (waited_ < window_) {
        return true;
    }
    // Averaged over the whole wait, which can run past the window when one read took long.
    const auto waited_ms =
        static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(waited_).count());
    const bool fast_enough = received_ * 1000 >= min_bytes_per_second_ * waited_ms;
    waited_ = {};
    received_ = 0;
    return fast_enough;
}

} // namespace caravell::http
