// Where other devices can open the sharing page, given what the server listens on.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace caravell::sharing {

struct ShareAddresses {
    /// Each "http://HOST:PORT/", IPv6 literals in brackets.
    std::vector<std::string> urls;
    /// The server listens on loopback only: no other device can reach it.
    bool local_only = false;
};

/// The URLs of a server bound to `bind_host` on `port`. A wildcard bind host gives one URL per
/// address of `interfaces` the listener accepts: for "0.0.0.0" the non-loopback IPv4 ones, for
/// "::" the non-loopback IPv6 ones that are not link-local, in the interfaces' order, each once.
/// Any other address or name gives its own URL, marked local only when it is a loopback
/// address or "localhost".
ShareAddresses share_addresses(std::string_view bind_host, std::uint16_t port,
                               const std::vector<boost::asio::ip::address>& interfaces);

} // namespace caravell::sharing
