// ActivityLog: the ready line, timestamped appends and the 500-line cap.
#include "launcher/activity_log.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace caravell::launcher {
namespace {

// Covers what the launcher's log holds from the start, how a message gets its time prefix, and
// which lines survive once the log is full. Lines run from oldest to newest. add_log stamps a
// message with the time it is given, while append stores the text as it stands, which keeps the
// expected lines in the cap test simple.
TEST(ActivityLog, StartsWithTheReadyLineWithoutTimestamp) {
    const ActivityLog log;
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_EQ(log.lines().front(), "Caravell Launcher ready. Click Start to run the server.");
}

TEST(ActivityLog, LinesCarryTheLocalTimeAndTheMessageUnchanged) {
    ActivityLog log;
    // 2025-03-01 14:05:09 UTC; the tests run with TZ=UTC.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1740837909));
    // Passing the time in makes the expected prefix fixed instead of dependent on the clock.
    add_log(log, "Server stopped", when);
    add_log(log, "a <b>bold</b> [x] message", when);
    ASSERT_EQ(log.lines().size(), 3U);
    EXPECT_EQ(log.lines()[1], "[2025-03-01 14:05:09] Server stopped");
    EXPECT_EQ(log.lines()[2], "[2025-03-01 14:05:09] a <b>bold</b> [x] message");
}

TEST(ActivityLog, KeepsTheNewest500Lines) {
    ActivityLog log;
    struct Case {
        int appends;
        std::string first;
        std::string last;
    };
    // After 499 appends the ready line is still first; the 500th pushes it out.
    const std::array cases = {
        Case{499, "Caravell Launcher ready. Click Start to run the server.", "line 499"},
        Case{1, "line 1", "line 500"},
        Case{7, "line 8", "line 507"},
    };
    int written = 0;
    for (const auto& c : cases) {
        for (int i = 0; i < c.appends; ++i) {
            log.append("line " + std::to_string(++written));
        }
        ASSERT_EQ(log.lines().size(), 500U);
        EXPECT_EQ(log.lines().front(), c.first) << "after " << written << " appends";
        EXPECT_EQ(log.lines().back(), c.last) << "after " << written << " appends";
    }
}

} // namespace
} // namespace caravell::launcher
