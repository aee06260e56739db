// Starting and stopping the sharing server from the launcher's state: what the outcome, the
// log and the state say, above all when the start fails.
#include "launcher/lifecycle.hpp"

#include "support/temp_dir.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>

namespace caravell::launcher {
namespace {

/// A launcher state over a fresh program folder whose config.json says `config_json`.
struct StoppedLauncher {
    explicit StoppedLauncher(const std::string& config_json) {
        folder.write_file("config.json", config_json);
        state.base_dir = folder.path();
        state.web_dir = folder.path();
        state.file_work = io.get_executor();
        state.stream_work = io.get_executor();
    }

    std::size_t log_lines() const { return state.logs.lines().size(); }

    test_support::TempDir folder;
    boost::asio::io_context io;
    LauncherState state;
};

TEST(StartServer, AFailedBindSaysWhyLogsOneLineAndStaysStopped) {
    // An address of a documentation network: no machine here owns it, so the bind fails
    // without any name lookup.
    StoppedLauncher launcher(R"({"bind_host":"192.0.2.1","port":8080})");
    const auto before = launcher.log_lines();

    const auto outcome = start_server(launcher.state, launcher.io.get_executor());

    EXPECT_EQ(outcome.result, StartOutcome::Result::bind_failed);
    EXPECT_EQ(bind_address_of(outcome.target), "192.0.2.1:8080");
    EXPECT_TRUE(outcome.error);
    ASSERT_EQ(launcher.log_lines(), before + 1);
    const auto& line = launcher.state.logs.lines().back();
    EXPECT_TRUE(
        line.ends_with("] Server failed to start on 192.0.2.1:8080: " + outcome.error.message()))
        << line;
    EXPECT_FALSE(launcher.state.running());
    EXPECT_EQ(launcher.state.host, "");
    EXPECT_EQ(launcher.state.port, 0);
}

TEST(StartServer, StartsAfterAFailureAndRefusesASecondStartUntilStopped) {
    StoppedLauncher launcher(R"({"bind_host":"192.0.2.1"})");
    start_server(launcher.state, launcher.io.get_executor());
    ASSERT_FALSE(launcher.state.running());

    launcher.folder.write_file("config.json", R"({"bind_host":"127.0.0.1","port":0})");
    const auto outcome = start_server(launcher.state, launcher.io.get_executor());
    ASSERT_EQ(outcome.result, StartOutcome::Result::started);
    ASSERT_TRUE(launcher.state.running());
    EXPECT_EQ(outcome.target.host, "127.0.0.1");
    EXPECT_EQ(outcome.target.port, launcher.state.port);
    EXPECT_TRUE(launcher.state.logs.lines().back().ends_with("] Server started on 127.0.0.1:" +
                                                             std::to_string(launcher.state.port)));

    EXPECT_EQ(start_server(launcher.state, launcher.io.get_executor()).result,
              StartOutcome::Result::already_running);
    EXPECT_EQ(stop_server(launcher.state), StopOutcome::stopped);
    EXPECT_FALSE(launcher.state.running());
    EXPECT_TRUE(launcher.state.logs.lines().back().ends_with("] Server stopped"));
    EXPECT_EQ(stop_server(launcher.state), StopOutcome::not_running);
}

} // namespace
} // namespace caravell::launcher
