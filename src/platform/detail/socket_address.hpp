// System socket addresses as Asio's IP addresses.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstring>
#include <optional>

namespace caravell::platform::detail {

/// The IPv4 or IPv6 address that the `length` bytes at `address` hold; nothing for any other
/// family.
inline std::optional<boost::asio::ip::address> ip_address_of(const sockaddr* address,
                                                             std::size_t length) {
    boost::asio::ip::tcp::endpoint endpoint;
    if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6) ||
        length > endpoint.capacity()) {
        return std::nullopt;
    }
    std::memcpy(endpoint.data(), address, length);
    endpoint.resize(length);
    return endpoint.address();
}

} // namespace caravell::platform::detail
