// Finding a free TCP port by opening and closing a listener.
#pragma once

#include <cstdint>
#include <string_view>

namespace caravell::launcher {

/// The first port from `start` upward (at most `attempts` ports, never beyond 65535) on which
/// a listener for `host` can be opened; `start` itself when none can. Holds no port: another
/// program may take it before the caller binds. Blocks while names are resolved.
std::uint16_t find_available_port(std::uint16_t start, std::string_view host,
                                  std::uint16_t attempts);

} // namespace caravell::launcher
