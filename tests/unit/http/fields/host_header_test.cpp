// Host headers and origins taken apart, as both guards read them.
#include "http/fields/host_header.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace caravell::http {
namespace {

// Feeds authorities to split_authority and compares both halves with the expected pair, where
// std::nullopt stands for a refusal. The host comes back as written, with its case, trailing dot
// and IPv6 brackets. A missing port gives an empty port, but a colon with nothing after it is
// refused.
TEST(SplitAuthority, TakesHostAndPortAsWrittenAndRefusesTheMalformed) {
    struct Case {
        std::string_view value;
        std::optional<std::pair<std::string_view, std::string_view>> parts;
    };
    // An IPv6 address needs its brackets: "[::1]:8080" splits into "[::1]" and "8080", while a
    // bare "::1" is refused. An empty host is no error here, so a caller has to check for it.
    const std::array cases{
        Case{"127.0.0.1:19847", {{"127.0.0.1", "19847"}}},
        Case{"localhost", {{"localhost", ""}}},
        Case{"LocalHost.:8080", {{"LocalHost.", "8080"}}},
        Case{"[::1]:8080", {{"[::1]", "8080"}}},
        Case{"[fe80::1]", {{"[fe80::1]", ""}}},
        Case{"", {{"", ""}}},
        Case{":8080", {{"", "8080"}}},
        Case{"localhost:", std::nullopt},
        Case{"localhost:80x", std::nullopt},
        Case{"localhost:123456", std::nullopt},
        Case{"localhost:8080 ", std::nullopt},
        Case{"[::1", std::nullopt},
        Case{"[::1]x", std::nullopt},
        Case{"::1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parts = split_authority(c.value);
        // ASSERT leaves the test on a mismatch, so below it c.parts holds a value whenever parts
        // does and can be dereferenced.
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.value;
        if (parts) {
            EXPECT_EQ(parts->host, c.parts->first) << c.value;
            EXPECT_EQ(parts->port, c.parts->second) << c.value;
        }
    }
}

// The scheme matches in any case and is cut off with its two slashes. Other schemes, the literal
// origin "null" and a single slash give no authority.
TEST(HttpOriginAuthority, IsWhatFollowsTheHttpScheme) {
    EXPECT_EQ(http_origin_authority("http://127.0.0.1:8080"), "127.0.0.1:8080");
    EXPECT_EQ(http_origin_authority("HTTP://mypc.local"), "mypc.local");
    EXPECT_EQ(http_origin_authority("https://mypc.local"), std::nullopt);
    EXPECT_EQ(http_origin_authority("null"), std::nullopt);
    EXPECT_EQ(http_origin_authority("http:/x"), std::nullopt);
}

// The whole name has to match, so neither a longer name that contains localhost nor the loopback
// address in digits counts.
TEST(IsLocalhostName, InAnyCaseWithAtMostOneTrailingDot) {
    for (const auto* name : {"localhost", "LocalHost", "localhost."}) {
        EXPECT_TRUE(is_localhost_name(name)) << name;
    }
    for (const auto* name : {"localhost..", "localhost.local", "xlocalhost", "", "127.0.0.1"}) {
        EXPECT_FALSE(is_localhost_name(name)) << name;
    }
}

} // namespace
} // namespace caravell::http
