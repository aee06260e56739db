// Which Host headers the sharing server accepts: the names a user reaches it by, and not the
// names a rebinding web page would send.
#include "sharing/host_guard.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace caravell::sharing {
namespace {

// Runs a table of Host values and bind addresses through is_acceptable_host, using one machine
// name with four suffixes. Mismatches are reported without stopping the loop, so a single run
// shows every row that fails. A separate test takes the name away and keeps a suffix, to show that
// a suffix admits nothing by itself while a plain address still passes.
const MachineNames mypc{"mypc", {"local", "home.arpa", "localdomain", "fritz.box"}};

TEST(IsAcceptableHost, AcceptsAddressesLocalhostAndTheMachinesOwnNames) {
    struct Case {
        // Optional so that a request without the header (accepted) can be told from one with an
        // empty value (refused).
        std::optional<std::string_view> host;
        // The same Host can change verdict with this value: a name outside the machine's own, such
        // as share.example.org, is accepted in the row where the server is bound to it.
        std::string_view bind_host;
        bool accepted;
    };
    // The port is checked and then left out of the comparison: "localhost:8080" passes,
    // "localhost:80x" does not. An IPv6 address needs its brackets, so "[::1]:8080" passes and a
    // bare "::1" fails. A new suffix rule needs a row on both sides, as "mypc.local" and
    // "mypc.local.evil.test" are.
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
        // The message tests the optional before reading it, since dereferencing an unset one is
        // undefined behaviour.
        EXPECT_EQ(is_acceptable_host(c.host, mypc, c.bind_host), c.accepted)
            << (c.host ? *c.host : "(no Host)") << " bound to " << c.bind_host;
    }
}

TEST(IsAcceptableHost, AMachineWithoutANameAcceptsNoNameOfItsOwn) {
    // The suffix list is kept non-empty on purpose: with no suffixes, the two refusals below would
    // not show that the empty name is handled.
    const MachineNames nameless{"", {"local"}};
    EXPECT_FALSE(is_acceptable_host("local:8080", nameless, "0.0.0.0"));
    EXPECT_FALSE(is_acceptable_host(".local:8080", nameless, "0.0.0.0"));
    // Addresses do not depend on the machine's name, so this one must still pass.
    EXPECT_TRUE(is_acceptable_host("127.0.0.1:8080", nameless, "0.0.0.0"));
}

} // namespace
} // namespace caravell::sharing
