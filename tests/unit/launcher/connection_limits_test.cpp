// The sharing server's connection cap under each descriptor limit, and the refusal log's pace.
#include "launcher/connection_limits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace caravell::launcher {
namespace {

using namespace std::chrono_literals;

// Checks the arithmetic that bounds the sharing server's connections and the wording and pace of
// its refusal log. The cap comes from the descriptor limit and the memory, whichever allows fewer,
// and one client's share is then derived from that cap. Everything runs on plain numbers and
// made-up times, so no socket is opened and nothing waits.
constexpr std::uint64_t gib = 1024ULL * 1024 * 1024;

TEST(SharingConnectionCap, LeavesRoomForTheRestOfTheProcessUnderEveryLimit) {
    struct Case {
        std::optional<std::uint64_t> limit;
        std::size_t cap;
    };
    // From 256 up the caps equal (limit - 128) / 2, so 1,024 gives 448. Below that they are limit
    // / 4 but at least 1, so 200 gives 50 and 0 still gives 1.
    const std::array cases = {
        Case{std::nullopt, 0}, // no limit, no cap
        Case{20'000, 9'936},   Case{1'024, 448}, Case{512, 192}, Case{257, 64}, Case{256, 64},
        Case{200, 50},         Case{64, 16},     Case{3, 1},     Case{0, 1},
    };
    for (const auto& c : cases) {
        const auto cap = sharing_connection_cap(c.limit, std::nullopt);
        EXPECT_EQ(cap, c.cap) << "limit " << c.limit.value_or(0);
        // A limit of 0 still yields a cap of 1, which cannot fit under it, so the tiniest limits
        // are left out.
        if (c.limit && *c.limit >= 4) {
            // Every connection at the cap with a file open still fits, with room to spare.
            EXPECT_LT(cap * descriptors_per_connection, *c.limit) << "limit " << *c.limit;
        }
    }
}

TEST(SharingConnectionCap, KeepsConnectionsToHalfTheMemory) {
    struct Case {
        std::optional<std::uint64_t> descriptor_limit;
        std::uint64_t memory;
        std::size_t cap;
    };
    // The lower bound wins: 1,024 descriptors allow 448 connections but 1 GiB allows 409, so the
    // cap is 409.
    const std::array cases = {
        // A limit of 524,288 descriptors alone would allow 262,080 connections.
        Case{524'288, 24 * gib, 9'830},
        Case{std::nullopt, 24 * gib, 9'830}, // Windows: no descriptor limit
        Case{std::nullopt, 1 * gib, 409},
        Case{20'000, 64 * gib, 9'936}, // the descriptors allow fewer
        Case{1'024, 1 * gib, 409},
        Case{std::nullopt, 1024, 1},
    };
    for (const auto& c : cases) {
        const auto cap = sharing_connection_cap(c.descriptor_limit, c.memory);
        EXPECT_EQ(cap, c.cap) << c.memory << " bytes";
        // With 1,024 bytes, half the memory is less than one connection needs, yet the cap stays
        // 1, so the bound is raised to one connection's memory.
        EXPECT_LE(cap * memory_per_connection,
                  std::max<std::uint64_t>(c.memory / 2, memory_per_connection));
    }
}

// The division rounds down, so 7 gives 1, but a cap of 1 still gives 1 rather than 0.
TEST(SharingClientShare, IsAQuarterOfTheCap) {
    EXPECT_EQ(sharing_client_share(0), 0U) << "no cap, no share";
    EXPECT_EQ(sharing_client_share(1), 1U);
    EXPECT_EQ(sharing_client_share(7), 1U);
    EXPECT_EQ(sharing_client_share(192), 48U);
    EXPECT_EQ(sharing_client_share(9'936), 2'484U);
}

TEST(ConnectionLimitMessage, CountsTheRefusals) {
    EXPECT_EQ(connection_limit_message({1, std::nullopt}),
              "Connection limit reached: 1 connection refused");
    EXPECT_EQ(connection_limit_message({4'212, std::nullopt}),
              "Connection limit reached: 4212 connections refused");
    EXPECT_EQ(connection_limit_message({3, asio::ip::make_address("192.168.1.7")}),
              "Connection limit for one client reached: 3 connections from 192.168.1.7 refused");
}

TEST(RefusalLogThrottle, LetsTheFirstThroughAndThenOneAMinute) {
    RefusalLogThrottle throttle;
    const auto start = std::chrono::steady_clock::time_point(1h);
    struct Case {
        std::chrono::milliseconds after_start;
        bool due;
    };
    // One throttle serves all rows, so their order matters. The minute counts from the last line
    // let through: after 200,000 ms, 259,999 ms is 1 ms early. Refused calls do not extend the
    // wait.
    const std::array cases = {
        Case{0ms, true},      Case{0ms, false},      Case{1ms, false},      Case{59'999ms, false},
        Case{60'000ms, true}, Case{60'001ms, false}, Case{200'000ms, true}, Case{259'999ms, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(throttle.due(start + c.after_start), c.due) << c.after_start.count() << " ms";
    }
}

} // namespace
} // namespace caravell::launcher
