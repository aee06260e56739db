// The addresses this machine's network interfaces hold.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <vector>

namespace caravell::platform {

/// The IPv4 and IPv6 addresses of the interfaces that are up, loopback included, in the order
/// the system lists them; empty when the system does not tell.
std::vector<boost::asio::ip::address> interface_addresses();

} // namespace caravell::platform
