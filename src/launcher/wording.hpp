// The launcher's words that people and callers read: answers of the control API, lines of the
// activity log and the console. They are fixed: the launcher page, scripts and the users'
// habits match them byte for byte, so a fix of their grammar breaks callers. Do not reword.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace caravell::launcher::wording {

inline constexpr std::string_view launcher_ready =
    "Caravell Launcher ready. Click Start to run the server.";
inline constexpr std::string_view already_running = "Server is already running";
inline constexpr std::string_view not_running = "Server is not running";
inline constexpr std::string_view server_stopped = "Server stopped";
inline constexpr std::string_view configuration_saved = "Configuration saved";
/// Followed by the reader's own words for what is wrong with the settings.
inline constexpr std::string_view settings_unreadable = "Json deserialize error: ";

/// "Server started on HOST:PORT".
std::string server_started(std::string_view bind_address);

/// "Server failed to start on HOST:PORT: REASON".
std::string start_failed(std::string_view bind_address, std::string_view reason);

/// "LAN access: http://ADDRESS:PORT".
std::string lan_access(std::string_view address, std::uint16_t port);

/// "Caravell Launcher running at URL" and the hint how to end it, as the console shows them.
std::string launcher_running(std::string_view url);

} // namespace caravell::launcher::wording
