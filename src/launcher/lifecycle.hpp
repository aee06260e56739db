// Starting, stopping and restarting the sharing server on the user's command.
#pragma once

#include "config/config.hpp"
#include "launcher/state.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace caravell::launcher {

/// Pause between the stop and the start of a restart.
inline constexpr std::chrono::milliseconds restart_pause{300};

/// "http://127.0.0.1:PORT/": where this machine's browser reaches a server of the program.
std::string loopback_url(std::uint16_t port);

/// Where a start binds the sharing server.
struct StartTarget {
    std::string host;
    std::uint16_t port = 0;
};

/// The bind host of `config` ("127.0.0.1" when empty) and the first port from its port (8080
/// when 0) that a listener can take, probing 50 ports. Blocks while names are resolved.
StartTarget choose_start_target(const config::Config& config);

/// Starts the sharing server unless it runs; the caller holds the lock. Reads config.json,
/// chooses the target and binds it before answering: on success the state records the
/// server and the log says where it runs; on failure the log has one line saying why and the
/// state stays stopped. Answers the JSON text of the start answer.
std::string start_server(LauncherState& state, const boost::asio::any_io_executor& executor);

/// Stops the running sharing server and clears the state; the caller holds the lock.
/// Answers the JSON text of the stop answer. Does not wait for its connections to close.
std::string stop_server(LauncherState& state);

/// The address of the interface that reaches other machines, found without sending anything;
/// nothing when there is none.
std::optional<std::string> detect_lan_address();

} // namespace caravell::launcher
