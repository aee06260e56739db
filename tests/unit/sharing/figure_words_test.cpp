// Tests of the size and expiry texts.
#include "sharing/figure_words.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

using caravell::sharing::expiration_label;
using caravell::sharing::format_bytes;

struct Case {
    std::int64_t value;
    std::string_view expected;
};

TEST(FormatBytes, PicksTheUnitAndTwoDecimalsOnlyForFractions) {
    constexpr std::int64_t tb = std::int64_t{1} << 40;
    const std::array cases = {
        Case{-1, "Unlimited"},
        Case{0, "0 Bytes"},
        Case{-5, "0 Bytes"},
        Case{std::numeric_limits<std::int64_t>::min(), "0 Bytes"},
        Case{1, "1 Bytes"},
        Case{1023, "1023 Bytes"},
        Case{1024, "1 KB"},
        Case{1025, "1.00 KB"},
        Case{1536, "1.50 KB"},
        Case{1048575, "1024.00 KB"},
        Case{1048576, "1 MB"},
        Case{104857600, "100 MB"},
        Case{10737418240, "10 GB"},
        Case{tb, "1 TB"},
        Case{1024 * tb, "1024 TB"},
        Case{tb + tb / 4, "1.25 TB"},
        Case{std::numeric_limits<std::int64_t>::max(), "8388608 TB"},
        // Halves of a hundredth round to even on the exact binary value: 1.125 KB and
        // 1.375 KB are exact, so they round down and up to the even digit.
        Case{1152, "1.12 KB"},
        Case{1408, "1.38 KB"},
        Case{1029, "1.00 KB"},
        Case{1030, "1.01 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_bytes(c.value), c.expected) << c.value;
    }
}

TEST(ExpirationLabel, UsesTheLargestUnitThatDividesExactly) {
    // Seconds as derived from hours by truncation: 0.5 h, 1.5 h, 0.0166666666666667 h (60 s),
    // 0.001 h (3.6 s) and 0.0001 h (0.36 s) give 1800, 5400, 60, 3 and 0.
    const std::array cases = {
        Case{0, "disabled"},
        Case{-3600, "disabled"},
        Case{std::numeric_limits<std::int64_t>::min(), "disabled"},
        Case{3600, "1 hour"},
        Case{7200, "2 hours"},
        Case{86400, "24 hours"},
        Case{1800, "30 minutes"},
        Case{5400, "90 minutes"},
        Case{60, "1 minutes"},
        Case{3, "3 seconds"},
        Case{1, "1 seconds"},
        Case{3601, "3601 seconds"},
        Case{3660, "61 minutes"},
        Case{std::numeric_limits<std::int64_t>::max(), "9223372036854775807 seconds"},
        Case{9223372036854774000, "2562047788015215 hours"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expiration_label(c.value), c.expected) << c.value;
    }
}

} // namespace
