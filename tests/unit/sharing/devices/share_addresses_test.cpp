// Which URLs of the sharing page are offered for each bind host and set of interfaces.
#include "sharing/devices/share_addresses.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace caravell::sharing {
namespace {

using boost::asio::ip::make_address;
using Urls = std::vector<std::string>;

/// Loopback, private and public IPv4, link-local, global and unique-local IPv6, a repeat, and
/// a global IPv6 address that carries a scope.
std::vector<boost::asio::ip::address> machine_interfaces() {
    std::vector<boost::asio::ip::address> interfaces;
    for (const auto* text : {"127.0.0.1", "::1", "192.168.1.20", "fe80::1%1", "10.0.0.5",
                             "2001:db8::5", "fd00::7", "192.168.1.20", "169.254.3.4"}) {
        interfaces.push_back(make_address(text));
    }
    auto scoped = make_address("2001:db8::9").to_v6();
    scoped.scope_id(3);
    interfaces.emplace_back(scoped);
    return interfaces;
}

TEST(ShareAddresses, AWildcardOffersTheInterfacesItsListenerAccepts) {
    struct Case {
        std::string_view bind_host;
        Urls urls;
    };
    const std::array cases{
        Case{"0.0.0.0",
             {"http://192.168.1.20:8080/", "http://10.0.0.5:8080/", "http://169.254.3.4:8080/"}},
        Case{
            "::",
            {"http://[2001:db8::5]:8080/", "http://[fd00::7]:8080/", "http://[2001:db8::9]:8080/"}},
    };
    for (const auto& c : cases) {
        const auto shared = share_addresses(c.bind_host, 8080, machine_interfaces());
        EXPECT_EQ(shared.urls, c.urls) << c.bind_host;
        EXPECT_FALSE(shared.local_only) << c.bind_host;
    }
}

TEST(ShareAddresses, AWildcardWithoutOtherInterfacesOffersNothing) {
    // Loopback of both families and a link-local IPv6 address: all of them are filtered out, so
    // the result matches that of an empty interface list.
    const std::vector interfaces{make_address("127.0.0.1"), make_address("::1"),
                                 make_address("fe80::2%1")};
    for (const std::string_view bind_host : {"0.0.0.0", "::"}) {
        const auto shared = share_addresses(bind_host, 8080, interfaces);
        EXPECT_TRUE(shared.urls.empty()) << bind_host;
        // Having nothing to offer is not the same as being local only: a wildcard still listens
        // beyond loopback.
        EXPECT_FALSE(shared.local_only) << bind_host;
        EXPECT_TRUE(share_addresses(bind_host, 8080, {}).urls.empty()) << bind_host;
    }
}

TEST(ShareAddresses, AnyOtherHostOffersItselfWhateverTheInterfaces) {
    struct Case {
        std::string_view bind_host;
        std::string_view url;
        bool local_only;
    };
    const std::array cases{
        Case{"127.0.0.1", "http://127.0.0.1:8080/", true},
        Case{"127.0.0.5", "http://127.0.0.5:8080/", true},
        Case{"::1", "http://[::1]:8080/", true},
        Case{"localhost", "http://localhost:8080/", true},
        Case{"LocalHost.", "http://LocalHost.:8080/", true},
        Case{"192.168.1.20", "http://192.168.1.20:8080/", false},
        Case{"10.9.9.9", "http://10.9.9.9:8080/", false},
        Case{"2001:db8::5", "http://[2001:db8::5]:8080/", false},
        Case{"mypc", "http://mypc:8080/", false},
        Case{"localhost.example", "http://localhost.example:8080/", false},
    };
    for (const auto& c : cases) {
        const auto shared = share_addresses(c.bind_host, 8080, machine_interfaces());
        // Comparing the whole list also shows that none of the machine's interfaces are added to a
        // specific host.
        EXPECT_EQ(shared.urls, Urls{std::string(c.url)}) << c.bind_host;
        EXPECT_EQ(shared.local_only, c.local_only) << c.bind_host;
    }
}

} // namespace
} // namespace caravell::sharing
