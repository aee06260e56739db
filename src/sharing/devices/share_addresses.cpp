// The URLs of the sharing page for a bind host and the machine's interface addresses.
#include "sharing/devices/share_addresses.hpp"

#include "http/fields/host_header.hpp"

#include <algorithm>

namespace caravell::sharing {
namespace {

using boost::asio::ip::address;

std::string url_of(std::string_view host, std::uint16_t port) {
    return "http://" + std::string(host) + ":" + std::to_string(port) + "/";
}

std::string url_of(const address& ip, std::uint16_t port) {
    if (ip.is_v4()) {
        return url_of(ip.to_string(), port);
    }
    // A scope would print as "%N", which no browser takes in a URL.
    auto v6 = ip.to_v6();
    v6.scope_id(0);
    return url_of("[" + v6.to_string() + "]", port);
}

/// Whether a listener on the wildcard `any` is reached on `ip` from another device. The
/// server binds "::" to IPv6 alone, so each wildcard covers its own family. An IPv6
/// link-local address needs a zone that browsers do not accept in a URL.
bool is_reachable_through(const address& any, const address& ip) {
    if (ip.is_loopback() || any.is_v4() != ip.is_v4()) {
        return false;
    }
    return ip.is_v4() || !ip.to_v6().is_link_local();
}

} // namespace

ShareAddresses share_addresses(std::string_view bind_host, std::uint16_t port,
                               const std::vector<address>& interfaces) {
    boost::system::error_code not_an_address;
    const auto bound = boost::asio::ip::make_address(bind_host, not_an_address);
    if (not_an_address) {
        return {{url_of(bind_host, port)}, http::is_localhost_name(bind_host)};
    }
    if (!bound.is_unspecified()) {
        return {{url_of(bound, port)}, bound.is_loopback()};
    }
    ShareAddresses shared;
    for (const auto& ip : interfaces) {
        if (!is_reachable_through(bound, ip)) {
            continue;
        }
        auto url = url_of(ip, port);
        if (std::find(shared.urls.begin(), shared.urls.end(), url) == shared.urls.end()) {
            shared.urls.push_back(std::move(url));
        }
    }
    return shared;
}

} // namespace caravell::sharing
