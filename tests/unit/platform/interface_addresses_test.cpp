// The machine's interface addresses: loopback is up wherever the tests run.
#include "platform/interface_addresses.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace caravell::platform {
namespace {

TEST(InterfaceAddresses, ListLoopbackAndOnlyRealAddresses) {
    const auto addresses = interface_addresses();
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), loopback), addresses.end());
    for (const auto& address : addresses) {
        EXPECT_FALSE(address.is_unspecified()) << address;
        EXPECT_FALSE(address.is_multicast()) << address;
    }
}

} // namespace
} // namespace caravell::platform
