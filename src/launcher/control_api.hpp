// The launcher's HTTP interface: its page, status, logs, commands and settings routes.
#pragma once

#include "http/server/router.hpp"
#include "launcher/state.hpp"

#include <cstdint>
#include <memory>

namespace caravell::launcher {

/// The launcher application: Host and Origin checks first (403, empty body), then the route
/// table; everything else is 404 with an empty body.
http::Handler build_launcher_app(std::shared_ptr<SharedLauncherState> state,
                                 asio::any_io_executor executor, std::uint16_t launcher_port);

} // namespace caravell::launcher
