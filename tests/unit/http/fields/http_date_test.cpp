// Tests of HTTP date formatting and parsing.
#include "http/fields/http_date.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace caravell::http {
namespace {

// Compares format_http_date with known dates. The rows include the first second of 1970, the last
// second of that day (86399 is 24 * 3600 - 1), a leap day in a century year, and the last second
// that fits a four-digit year.
TEST(FormatHttpDate, WritesImfFixdate) {
    struct Case {
        std::int64_t seconds;
        const char* expected;
    };
    const std::array cases = {
        Case{0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        Case{86399, "Thu, 01 Jan 1970 23:59:59 GMT"},
        Case{784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        Case{951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        Case{1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
        Case{4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
        Case{253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_http_date(c.seconds), c.expected) << c.seconds;
    }
}

// Out-of-range times are pinned to the nearest end instead of failing: -1 gives the first second
// of 1970, and 253402300800, one past the last valid second, gives the end of 9999. The int64
// limits check that the clamp comes before arithmetic that could overflow.
TEST(FormatHttpDate, ClampsTimesTheFormCannotHold) {
    EXPECT_EQ(format_http_date(-1), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(format_http_date(std::numeric_limits<std::int64_t>::min()),
              "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(format_http_date(253402300800), "Fri, 31 Dec 9999 23:59:59 GMT");
    EXPECT_EQ(format_http_date(std::numeric_limits<std::int64_t>::max()),
              "Fri, 31 Dec 9999 23:59:59 GMT");
}

// Reads the same instant in each accepted form, then the edges. Unlike the formatter, the parser
// goes below zero: the last second of 1969 gives -1.
TEST(ParseHttpDate, ReadsAllThreeForms) {
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    // Two-digit years turn over between 69 and 70: 01-Jan-70 is 1970 and gives 0, while 01-Jan-69
    // is 2069. The leap second row adds 23 to second 37, so 784111777 becomes 784111800.
    const std::array cases = {
        Case{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        Case{"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        Case{"Sun Nov  6 08:49:37 1994", 784111777},
        Case{"Sun Nov 06 08:49:37 1994", 784111777},
        Case{"  Sun, 06 Nov 1994 08:49:37 GMT\t", 784111777},
        Case{"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        Case{"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        Case{"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        Case{"Thursday, 01-Jan-70 00:00:00 GMT", 0},
        Case{"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},
        // A weekday that does not fit the date is tolerated.
        Case{"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},
        // A leap second counts as the next second.
        Case{"Sun, 06 Nov 1994 08:49:60 GMT", 784111800},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_http_date(c.text);
        // ASSERT stops before the dereference below when nothing was parsed.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// Each text breaks one of the accepted forms. Names and GMT are case-sensitive, fields have a
// fixed width, and separators from different forms do not mix. Spaces and tabs around the value
// are tolerated, but a trailing CR LF is not. 29 Feb 1900 is refused because 1900 was no leap
// year, and second 61 because only 60 passes as a leap second.
TEST(ParseHttpDate, RefusesAnythingElse) {
    const std::array cases = {
        "",
        "GMT",
        "784111777",
        "sun, 06 Nov 1994 08:49:37 GMT",
        "Sun, 06 nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun, 06 Nov 1994 08:49:37 gmt",
        "Sun, 06 Nov 1994 08:49:37",
        "Sun, 06 Nov 1994 08:49:37 GMT x",
        "Sun, 6 Nov 1994 08:49:37 GMT",
        "Sun,06 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 94 08:49:37 GMT",
        "Sun, 06 Nov 1994 8:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 1994 08:49:61 GMT",
        "Sun, 00 Nov 1994 08:49:37 GMT",
        "Sun, 31 Apr 1994 08:49:37 GMT",
        "Sun, 29 Feb 1900 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT\r\n",
        "Sun, 06-Nov-94 08:49:37 GMT",
        "Sunday, 06 Nov 1994 08:49:37 GMT",
        "Sunday, 06-Nov-1994 08:49:37 GMT",
        "Sun Nov 6 08:49:37 1994",
        "Sun Nov  6 08:49:37 1994 GMT",
        "Sun Nov  6 08:49:37 94",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(parse_http_date(text).has_value()) << text;
    }
    // An embedded NUL ends nothing: the value is taken whole.
    EXPECT_FALSE(parse_http_date(std::string_view("Sun, 06 Nov 1994 08:49:37 GMT\0", 30)));
}

TEST(ParseHttpDate, ReadsBackWhatFormatWrites) {
    // A step that is not a whole number of days or hours visits many dates and times of day.
    for (std::int64_t seconds = 0; seconds < 253402300799; seconds += 69999937) {
        // The step is 810 days plus 4:25:37, so some 3600 samples spread over the years 1970 to
        // 9999, and both the date and the time of day change each round.
        const auto text = format_http_date(seconds);
        EXPECT_EQ(parse_http_date(text), seconds) << text;
    }
}

} // namespace
} // namespace caravell::http
