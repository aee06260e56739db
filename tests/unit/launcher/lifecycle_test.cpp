// What a failed bind of the sharing server does to the launcher's state.
#include "launcher/lifecycle.hpp"

#include <gtest/gtest.h>

#include <array>

namespace caravell::launcher {
namespace {

LauncherState running_state(std::uint64_t sequence) {
    LauncherState state;
    state.running = true;
    state.host = "127.0.0.1";
    state.port = 8080;
    state.start_sequence = sequence;
    return state;
}

TEST(RecordBindFailure, ReturnsTheStateToStoppedAndLogsTheReason) {
    auto state = running_state(3);
    record_bind_failure(state, 3, "127.0.0.1:8080", "Address already in use");
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.host, "");
    EXPECT_EQ(state.port, 0);
    EXPECT_FALSE(state.server.has_value());
    const auto& last = state.logs.lines().back();
    EXPECT_TRUE(
        last.ends_with("] Server failed to start on 127.0.0.1:8080: Address already in use"))
        << last;
}

TEST(RecordBindFailure, ALateReportOfAnOlderStartChangesNothing) {
    struct Case {
        const char* name = "";
        LauncherState state;
    };
    auto stopped = running_state(3);
    stopped.running = false;
    std::array<Case, 2> cases{
        {{"newer start running", running_state(4)}, {"stopped since", stopped}}};
    for (auto& c : cases) {
        const auto before_lines = c.state.logs.lines().size();
        const bool was_running = c.state.running;
        record_bind_failure(c.state, 3, "127.0.0.1:8080", "Address already in use");
        EXPECT_EQ(c.state.running, was_running) << c.name;
        EXPECT_EQ(c.state.logs.lines().size(), before_lines) << c.name;
    }
}

} // namespace
} // namespace caravell::launcher
