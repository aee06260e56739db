// LauncherState, the launcher's one shared record, and the asynchronous lock around it.
#pragma once

#include "async/run_on.hpp"
#include "launcher/activity_log.hpp"
#include "sharing/sharing_server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

namespace caravell::launcher {

struct LauncherState {
    ActivityLog logs;
    std::filesystem::path base_dir;
    std::filesystem::path web_dir;
    /// The running sharing server, with the host and port it was started on; nothing while
    /// it is stopped.
    std::optional<sharing::SharingServer> server;
    std::string host;
    std::uint16_t port = 0;
    /// What every start of the sharing server is given: its connection cap and where its
    /// refusals are reported.
    http::ServerLimits sharing_limits;
    /// The threads every run of the sharing server walks its store on.
    boost::asio::any_io_executor file_work;
    /// The threads every run of the sharing server makes its zips on.
    boost::asio::any_io_executor stream_work;

    bool running() const noexcept { return server.has_value(); }
};

/// The LauncherState behind one asynchronous lock: a strand on which every access runs. A
/// locked section is a plain function, so the lock is never held across a wait.
class SharedLauncherState {
public:
    SharedLauncherState(boost::asio::any_io_executor executor, LauncherState state)
        : strand_(boost::asio::make_strand(std::move(executor))), state_(std::move(state)) {}

    /// Runs `section` on the state under the lock and gives its result to the awaiting
    /// coroutine, whose worker is free while it waits for the lock.
    template <typename Section>
    boost::asio::awaitable<std::invoke_result_t<Section, LauncherState&>> locked(Section section) {
        co_return co_await async::run_on(
            strand_, [this, section = std::move(section)]() mutable { return section(state_); });
    }

    /// Runs `section` under the lock later, from any thread, without waiting for it.
    template <typename Section>
    void post_locked(Section section) {
        boost::asio::post(strand_,
                          [this, section = std::move(section)]() mutable { section(state_); });
    }

private:
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    LauncherState state_;
};

} // namespace caravell::launcher
