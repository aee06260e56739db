// Finding a free TCP port by opening and closing a listener.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace caravell::launcher {

/// The first port from `start` upward (at most `attempts` ports, never beyond 65535) on which
/// a listener for `host` can be opened; `start` itself when none can. Holds no port: another
/// program may take it before the caller binds. Blocks while names are resolved.
std::uint16_t find_available_port(std::uint16_t start, std::string_view host,
                                  std::uint16_t attempts);

/// Waits (without blocking the thread) until a listener for `host` can be opened on `port`
/// again, at most `port_release_wait`. A stopped server's port is free at once where the system
/// ends listening on shutdown; on Windows only once the listener's close has run on its own
/// strand, a moment later.
boost::asio::awaitable<void> wait_until_port_free(std::string host, std::uint16_t port);

inline constexpr std::chrono::seconds port_release_wait{2};

} // namespace caravell::launcher
