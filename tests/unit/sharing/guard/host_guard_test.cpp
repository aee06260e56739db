// Which Host headers the sharing server accepts: the names a user reaches it by, and not the
// names a rebinding web page would send.
#include "sharing/guard/host_guard.hpp"

#include "platform/interface_addresses.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace caravell::sharing {
namespace {

// Feeds literal Host values to is_acceptable_host and bare peer addresses to is_from_this_machine,
// without opening a socket. A table pairs each Host with the address the server is bound to and
// the verdict expected, all against the one machine name and suffix list declared here. A second
// test repeats a few values for a machine whose name is empty. The peer checks go through a small
// helper, because is_from_this_machine takes a whole request and not an address.
const MachineNames mypc{"mypc", {"local", "home.arpa", "localdomain", "fritz.box"}};

TEST(IsAcceptableHost, AcceptsAddressesLocalhostAndTheMachinesOwnNames) {
    struct Case {
        // Unset means the request carried no Host at all, which is accepted; an empty string is a
        // Host that is present but blank, which is refused.
        std::optional<std::string_view> host;
        // Matters for names as well as addresses: "Share.Example.Org.:8080" passes because the
        // server is bound to "share.example.org.", so letter case and port play no part in the
        // match.
        std::string_view bind_host;
        bool accepted;
    };
    const std::array cases{
        Case{"127.0.0.1:8080", "127.0.0.1", true},
        Case{"192.168.1.20:8080", "0.0.0.0", true},
        Case{"10.0.0.7", "0.0.0.0", true},
        Case{"[::1]:8080", "::", true},
        Case{"[fe80::1]", "::", true},
        Case{"localhost:8080", "127.0.0.1", true},
        Case{"LOCALHOST.:8080", "127.0.0.1", true},
        Case{"mypc:8080", "0.0.0.0", true},
        Case{"MyPC.local:8080", "0.0.0.0", true},
        Case{"mypc.fritz.box.", "0.0.0.0", true},
        Case{"MYPC.HOME.ARPA", "0.0.0.0", true},
        Case{"mypc.localdomain:8080", "0.0.0.0", true},
        Case{"share.example.org:8080", "share.example.org", true},
        Case{"Share.Example.Org.:8080", "share.example.org.", true},
        Case{std::nullopt, "127.0.0.1", true},
        // What a rebinding page sends: a name of the attacker's.
        Case{"evil.test:8080", "127.0.0.1", false},
        Case{"evil.test", "0.0.0.0", false},
        Case{"mypc-evil.test", "0.0.0.0", false},
        Case{"evil.mypc.test", "0.0.0.0", false},
        // The machine's name as the first label of a name of the attacker's.
        Case{"mypc.evil.test", "0.0.0.0", false},
        Case{"mypc.local.evil.test", "0.0.0.0", false},
        Case{"mypc.fritz.box.evil.test:8080", "0.0.0.0", false},
        Case{"mypc.lan", "0.0.0.0", false},
        Case{"mypc..local", "0.0.0.0", false},
        Case{"mypcx.local", "0.0.0.0", false},
        Case{"local", "0.0.0.0", false},
        Case{"localhost.evil.test", "127.0.0.1", false},
        Case{"share.example.org.evil.test", "share.example.org", false},
        Case{"127.0.0.1.evil.test", "127.0.0.1", false},
        // Malformed values.
        Case{"", "127.0.0.1", false},
        Case{":8080", "127.0.0.1", false},
        Case{".", "127.0.0.1", false},
        Case{"localhost:80x", "127.0.0.1", false},
        Case{"[::1", "::", false},
        Case{"[::1]x", "::", false},
        Case{"[evil.test]:80", "::", false},
        Case{"::1", "::", false},
        Case{"127.1:8080", "127.0.0.1", false},
        // Address forms some systems' parsers take: numbers, not the dotted quad.
        Case{"0x7f.0.0.1", "127.0.0.1", false},
        Case{"0177.0.0.1:8080", "127.0.0.1", false},
        Case{"127.000.0.1", "127.0.0.1", false},
        Case{"2130706433", "127.0.0.1", false},
        Case{"1.2.3.256", "0.0.0.0", false},
        Case{"1.2.3.4.5", "0.0.0.0", false},
        Case{"1..2.3", "0.0.0.0", false},
        Case{"255.255.255.255", "0.0.0.0", true},
        Case{"0.0.0.0:8080", "0.0.0.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_acceptable_host(c.host, mypc, c.bind_host), c.accepted)
            << (c.host ? *c.host : "(no Host)") << " bound to " << c.bind_host;
    }
}

TEST(IsAcceptableHost, AMachineWithoutANameAcceptsNoNameOfItsOwn) {
    // Joining an empty name to the suffix would give ".local", so both that and the bare suffix
    // are tried below.
    const MachineNames nameless{"", {"local"}};
    EXPECT_FALSE(is_acceptable_host("local:8080", nameless, "0.0.0.0"));
    EXPECT_FALSE(is_acceptable_host(".local:8080", nameless, "0.0.0.0"));
    EXPECT_TRUE(is_acceptable_host("127.0.0.1:8080", nameless, "0.0.0.0"));
}

/// A request head alone, for checks that look at no body.
class NoBody final : public http::BodyReader {
public:
    asio::awaitable<http::BodyRead> read_some(std::span<char>) override {
        co_return http::BodyRead{};
    }
    // True from the start, so a caller that asks first has no reason to read.
    bool done() const override { return true; }
};

// The head stays default-constructed, which leaves the peer as the only input that differs between
// calls.
bool from_this_machine(const asio::ip::address& peer) {
    http::Request::Head head;
    NoBody body;
    return is_from_this_machine(http::Request(head, body, peer));
}

TEST(IsFromThisMachine, OnlyLoopbackAndTheMachinesOwnAddresses) {
    for (const auto* peer : {"127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(from_this_machine(asio::ip::make_address(peer))) << peer;
    }
    // These addresses depend on the machine running the test; with an empty list this loop checks
    // nothing.
    for (const auto& own : platform::interface_addresses()) {
        EXPECT_TRUE(from_this_machine(own)) << own.to_string();
    }
    // Documentation ranges: no machine has these.
    for (const auto* peer : {"192.0.2.7", "198.51.100.20", "::ffff:203.0.113.5", "2001:db8::5"}) {
        EXPECT_FALSE(from_this_machine(asio::ip::make_address(peer))) << peer;
    }
}

} // namespace
} // namespace caravell::sharing
