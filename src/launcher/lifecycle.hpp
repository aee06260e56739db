// Starting, stopping and restarting the sharing server on the user's command.
#pragma once

#include "launcher/state.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace caravell::launcher {

/// Pause between the stop and the start of a restart.
inline constexpr std::chrono::milliseconds restart_pause{300};

/// Makes the failure report that a start hands to its sharing server: given the start's
/// sequence number and bind address, a callback that takes the launcher's lock later.
using BindFailureReportFactory =
    std::function<sharing::BindFailureReport(std::uint64_t sequence, std::string bind_address)>;

/// Starts the sharing server unless it runs; the caller holds the lock. Reads config.json,
/// probes for a free port, starts the task on `executor`, records and logs it. Answers the
/// JSON text of the start answer.
std::string start_server(LauncherState& state, const boost::asio::any_io_executor& executor,
                         const BindFailureReportFactory& failure_report);

/// Cancels the running sharing server and clears the state; the caller holds the lock.
/// Answers the JSON text of the stop answer. Does not wait for the server to end.
std::string stop_server(LauncherState& state);

/// Records a failed bind of the start numbered `sequence`: logs it and returns the state to
/// stopped, unless a newer start or a stop has happened since. The caller holds the lock.
void record_bind_failure(LauncherState& state, std::uint64_t sequence,
                         const std::string& bind_address, const std::string& reason);

/// The address of the interface that reaches other machines, found without sending anything;
/// nothing when there is none.
std::optional<std::string> detect_lan_address();

} // namespace caravell::launcher
