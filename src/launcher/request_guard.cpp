// Host and Origin checks of the launcher.
#include "launcher/request_guard.hpp"

#include <boost/beast/core/string.hpp>

#include <array>
#include <string>

namespace caravell::launcher {
namespace {

bool matches_any(std::string_view value, const std::array<std::string, 2>& allowed) {
    for (const auto& candidate : allowed) {
        if (boost::beast::iequals(value, candidate)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool is_own_launcher_request(const http::Request& request, std::uint16_t launcher_port) {
    const auto port = std::to_string(launcher_port);
    const auto host = request.header("Host");
    if (!host || !matches_any(*host, {"127.0.0.1:" + port, "localhost:" + port})) {
        return false;
    }
    if (request.method() != bhttp::verb::post) {
        return true;
    }
    const auto origin = request.header("Origin");
    return !origin ||
           matches_any(*origin, {"http://127.0.0.1:" + port, "http://localhost:" + port});
}

} // namespace caravell::launcher
