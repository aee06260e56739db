// Room reserved for bytes still arriving: never more than the quota leaves, for all requests
// of the process together.
#include "sharing/uploads/quota_guard.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>

namespace caravell::sharing {
namespace {

TEST(ReservedBytes, TakesRoomOnlyWhileStoredAndReservedBytesStayWithinTheQuota) {
    struct Step {
        int request; // which of two requests reserves
        std::uint64_t bytes;
        bool taken;
    };
    constexpr std::int64_t used = 600;
    constexpr std::int64_t quota = 1000;
    const std::array steps{
        Step{0, 300, true},  // 900 of 1000
        Step{1, 101, false}, // would be 1001: the other request's room counts
        Step{1, 100, true},  // exactly 1000
        Step{0, 1, false},   Step{0, std::numeric_limits<std::uint64_t>::max(), false},
    };
    std::atomic<std::int64_t> receiving{0};
    std::array<std::optional<ReservedBytes>, 2> requests;
    requests[0].emplace(receiving);
    requests[1].emplace(receiving);
    for (const auto& step : steps) {
        EXPECT_EQ(requests[step.request]->try_reserve(step.bytes, used, quota), step.taken)
            << step.bytes << " bytes for request " << step.request;
    }
    EXPECT_EQ(receiving.load(), 400);
    requests[1]->release(40);
    EXPECT_EQ(receiving.load(), 360);
    // A request that ends gives back all it still holds.
    requests[0].reset();
    EXPECT_EQ(receiving.load(), 60);
    requests[1].reset();
    EXPECT_EQ(receiving.load(), 0);
}

} // namespace
} // namespace caravell::sharing
