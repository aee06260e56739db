// Host and Origin checks of the launcher.
#include "launcher/request_guard.hpp"

#include "http/fields/host_header.hpp"

#include <boost/beast/core/string.hpp>

#include <string>

namespace caravell::launcher {
namespace {

/// True for "127.0.0.1:PORT" and "localhost:PORT", without regard to case: the two names the
/// launcher's own pages use, so a full name with its trailing dot is not one of them.
bool names_launcher(std::string_view authority, const std::string& port) {
    const auto parts = http::split_authority(authority);
    return parts && parts->port == port &&
           (parts->host == "127.0.0.1" || boost::beast::iequals(parts->host, "localhost"));
}

} // namespace

bool is_own_launcher_request(const http::Request& request, std::uint16_t launcher_port) {
    const auto port = std::to_string(launcher_port);
    const auto host = request.header("Host");
    if (!host || !names_launcher(*host, port)) {
        return false;
    }
    if (request.method() != bhttp::verb::post) {
        return true;
    }
    const auto origin = request.header("Origin");
    if (!origin) {
        return true;
    }
    const auto authority = http::http_origin_authority(*origin);
    return authority && names_launcher(*authority, port);
}

} // namespace caravell::launcher
