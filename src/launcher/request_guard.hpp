// Keeps other web sites from reaching the launcher through the user's browser.
#pragma once

#include "http/server/request.hpp"

#include <cstdint>

namespace caravell::launcher {

/// True when the request names the launcher itself in its Host header ("127.0.0.1:PORT" or
/// "localhost:PORT", without regard to case), which defeats DNS rebinding, and, for a POST
/// that carries an Origin header, when that origin is the launcher's own, which stops other
/// sites from sending commands. Requests without Origin (scripts, curl) pass.
bool is_own_launcher_request(const http::Request& request, std::uint16_t launcher_port);

} // namespace caravell::launcher
