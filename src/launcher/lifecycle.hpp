// Starting, stopping and restarting the sharing server on the user's command.
#pragma once

#include "config/config.hpp"
#include "launcher/state.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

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

/// What a start did.
struct StartOutcome {
    enum class Result : std::uint8_t { started, already_running, bind_failed };
    Result result = Result::started;
    /// Where the server now runs, or where the bind failed; empty when it was running already.
    StartTarget target;
    /// Why the bind failed.
    std::error_code error;
};

/// Starts the sharing server unless it runs; the caller holds the lock. Reads config.json,
/// chooses the target and binds it before returning: on success the state records the
/// server and the log says where it runs; on failure the log has one line saying why and the
/// state stays stopped.
StartOutcome start_server(LauncherState& state, const boost::asio::any_io_executor& executor);

/// What a stop did.
enum class StopOutcome : std::uint8_t { stopped, not_running };

/// Stops the running sharing server and clears the state; the caller holds the lock. Does not
/// wait for its connections to close.
StopOutcome stop_server(LauncherState& state);

/// "HOST:PORT" of `target`, as the log and the answers name it.
std::string bind_address_of(const StartTarget& target);

/// The address of the interface that reaches other machines, found without sending anything;
/// nothing when there is none.
std::optional<std::string> detect_lan_address();

} // namespace caravell::launcher
