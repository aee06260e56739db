// Tests of the derived values and of the two JSON layouts of the settings record.
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace caravell::config {
namespace {

// The limits are what an out-of-range result is expected to clamp to; NaN and infinity feed the
// rows whose input has no finite value.
constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A gigabyte counts as 2^30 bytes here, so the default 10.0 gives 10 * 1073741824 = 10737418240.
// Negative limits are converted like positive ones and are not clamped to zero.
TEST(StorageLimitBytes, GigabytesTruncatedAndSaturated) {
    struct Case {
        const char* name;
        double gigabytes;
        std::int64_t expected;
    };
    // The two tiny rows tell truncation from other rounding: 1e-9 GB is about 1.07 bytes and gives
    // 1, while -1e-9 GB gives -1, where rounding down would give -2.
    const std::array cases = {
        Case{"default", 10.0, 10737418240},
        Case{"zero", 0.0, 0},
        Case{"negative zero", -0.0, 0},
        Case{"minus one", -1.0, -1073741824},
        Case{"fraction truncated toward zero", 1e-9, 1},
        Case{"negative fraction truncated toward zero", -1e-9, -1},
        Case{"half", 0.5, 536870912},
        Case{"huge", 1e300, int64_max},
        Case{"hugely negative", -1e300, int64_min},
        Case{"infinite", infinity, int64_max},
        Case{"negative infinite", -infinity, int64_min},
        Case{"not a number", nan, 0},
        // 2^33 GB is exactly 2^63 bytes, one past the largest integer
        Case{"exactly 2^63 bytes", 8589934592.0, int64_max},
        Case{"exactly -2^63 bytes", -8589934592.0, int64_min},
    };
    // A fresh Config for each row keeps the other fields at their defaults, so the field set here
    // is the sole difference between rows.
    for (const auto& c : cases) {
        Config config;
        config.storage_limit_gb = c.gigabytes;
        EXPECT_EQ(storage_limit_bytes(config), c.expected) << c.name;
    }
}

TEST(ExpirySeconds, HoursTruncatedAndSaturated) {
    struct Case {
        const char* name;
        double hours;
        std::int64_t expected;
    };
    // Hours are multiplied by 3600 before the fraction is dropped. 0.00027 hours is 0.972 seconds
    // and must give 0; rounding to nearest would give 1 and fail that row.
    const std::array cases = {
        Case{"disabled by default", 0.0, 0},
        Case{"half an hour", 0.5, 1800},
        Case{"too short for one second", 0.0001, 0},
        Case{"just under one second", 0.00027, 0},
        Case{"negative", -2.0, -7200},
        Case{"huge", 1e300, int64_max},
        Case{"hugely negative", -1e300, int64_min},
        Case{"not a number", nan, 0},
    };
    for (const auto& c : cases) {
        Config config;
        config.file_expiration_hours = c.hours;
        EXPECT_EQ(expiry_seconds(config), c.expected) << c.name;
    }
}

// Casting a double outside the signed 64-bit range to an integer is undefined behaviour in C++, so
// the bounds must be tested before the cast.
TEST(SaturatingTruncate, BoundsOfTheSigned64BitRange) {
    struct Case {
        const char* name;
        double value;
        std::int64_t expected;
    };
    // Doubles are 1024 apart just below 2^63 and 2048 apart just below -2^63, which gives the
    // neighbours used here. 2^63 - 1 has no exact double and rounds to 2^63, so a check of the
    // form "greater than int64_max" would let 2^63 through. At the lower end the fitting and the
    // saturated value are the same number.
    const std::array cases = {
        Case{"largest double below 2^63 fits", 9223372036854774784.0, 9223372036854774784},
        Case{"2^63 saturates", 9223372036854775808.0, int64_max},
        Case{"-2^63 fits exactly", -9223372036854775808.0, int64_min},
        Case{"next double below -2^63 saturates", -9223372036854777856.0, int64_min},
        Case{"-0.9 truncates to zero", -0.9, 0},
        Case{"2.9 truncates to 2", 2.9, 2},
        Case{"negative NaN", -nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_truncate(c.value), c.expected) << c.name;
    }
}

// Whole doubles keep their ".0", the indent is two spaces, and no newline follows the closing
// brace.
TEST(FormatConfigPretty, DefaultsGiveTheSevenLineFile) {
    EXPECT_EQ(format_config_pretty(Config{}), "{\n"
                                              "  \"storage_limit_gb\": 10.0,\n"
                                              "  \"file_expiration_hours\": 0.0,\n"
                                              "  \"max_upload_bytes\": -1,\n"
                                              "  \"bind_host\": \"127.0.0.1\",\n"
                                              "  \"port\": 8080\n"
                                              "}");
}

TEST(FormatConfigPretty, ValuesUseTheSharedNumberAndStringForms) {
    Config config;
    // The expected exponent is "e-7", without the zero padding that printf would add as "e-07".
    config.storage_limit_gb = 1.5e-7;
    config.file_expiration_hours = -0.0;
    config.max_upload_bytes = std::numeric_limits<std::int64_t>::min();
    config.bind_host = "h\xc3\xa9/\"\\\t\x01";
    config.port = 65535;
    EXPECT_EQ(format_config_pretty(config), "{\n"
                                            "  \"storage_limit_gb\": 1.5e-7,\n"
                                            "  \"file_expiration_hours\": -0.0,\n"
                                            "  \"max_upload_bytes\": -9223372036854775808,\n"
                                            "  \"bind_host\": \"h\xc3\xa9/\\\"\\\\\\t\\u0001\",\n"
                                            "  \"port\": 65535\n"
                                            "}");
}

TEST(FormatConfigCompact, KeysInFieldOrderWithoutWhiteSpace) {
    EXPECT_EQ(format_config_compact(Config{}),
              R"({"storage_limit_gb":10.0,"file_expiration_hours":0.0,"max_upload_bytes":-1,)"
              R"("bind_host":"127.0.0.1","port":8080})");

    // The second record checks that an empty host and port 0 are still written, not dropped as
    // unset, and that a large exponent appears as "e20" with no plus sign.
    Config config;
    config.storage_limit_gb = 2.5e20;
    config.file_expiration_hours = 24.0;
    config.max_upload_bytes = 1048576;
    config.bind_host = "";
    config.port = 0;
    EXPECT_EQ(format_config_compact(config),
              R"({"storage_limit_gb":2.5e20,"file_expiration_hours":24.0,)"
              R"("max_upload_bytes":1048576,"bind_host":"","port":0})");
}

} // namespace
} // namespace caravell::config
