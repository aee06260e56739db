// Tests of the JSON writer: number forms, string escaping, member order and nesting.
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace caravell::json {
namespace {

// Checks JSON output as exact text, from single numbers and strings up to nested documents. The
// first tests call the number formatter and the string escaper directly; the later ones chain
// calls on a Writer, open and close containers in matching pairs, and collect the text with
// take(). Two kinds of object recur: sorted ones, whose members come out in key order, and
// records, whose members stay as added.
struct DoubleCase {
    double value;
    std::string_view expected;
};

// Plain form covers magnitudes from 1e-5 up to but not including 1e16, and the sign plays no part
// in the choice. The cases sit on both sides of each bound, because an error in the comparison
// shows only there.
TEST(FormatDouble, ShortestRoundTripInPlainOrExponentForm) {
    const std::array cases = {
        // whole values keep a fractional digit
        DoubleCase{10.0, "10.0"},
        DoubleCase{0.0, "0.0"},
        DoubleCase{-0.0, "-0.0"},
        DoubleCase{5.0, "5.0"},
        DoubleCase{1234.0, "1234.0"},
        DoubleCase{-1.0, "-1.0"},
        DoubleCase{100.0, "100.0"},
        // fractions, shortest digits
        DoubleCase{0.5, "0.5"},
        DoubleCase{1.5, "1.5"},
        DoubleCase{0.0001, "0.0001"},
        DoubleCase{0.1 + 0.2, "0.30000000000000004"},
        DoubleCase{-2.75, "-2.75"},
        DoubleCase{0.00027, "0.00027"},
        // the lower bound of the plain form is inclusive
        DoubleCase{1e-5, "0.00001"},
        DoubleCase{-1e-5, "-0.00001"},
        DoubleCase{9.999999999999999e-6, "9.999999999999999e-6"},
        // the upper bound is exclusive
        DoubleCase{9.999999999999998e15, "9999999999999998.0"}, // largest double below 1e16
        DoubleCase{9.999999999999999e15, "1e16"}, // this literal rounds to 1e16 itself
        DoubleCase{1e15, "1000000000000000.0"},
        DoubleCase{1e16, "1e16"},
        DoubleCase{-1e16, "-1e16"},
        DoubleCase{123456789012345680.0, "1.2345678901234568e17"},
        // exponent form: no plus sign, no padding, a point only with several digits
        DoubleCase{1.5e-7, "1.5e-7"},
        DoubleCase{2.5e20, "2.5e20"},
        DoubleCase{9.313225746154785e-9, "9.313225746154785e-9"},
        DoubleCase{1e300, "1e300"},
        DoubleCase{5e-324, "5e-324"},
        DoubleCase{std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        DoubleCase{std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        DoubleCase{-1.5e-7, "-1.5e-7"},
        // not representable in JSON
        DoubleCase{std::numeric_limits<double>::quiet_NaN(), "null"},
        DoubleCase{std::numeric_limits<double>::infinity(), "null"},
        DoubleCase{-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        // Comparing text rather than numbers is what tells -0.0 from 0.0, which are equal as
        // doubles, and lets NaN be checked at all, since it equals nothing.
        EXPECT_EQ(format_double(c.value), c.expected) << "value " << c.expected;
    }
}

TEST(FormatDouble, ReadsBackAsTheSameDouble) {
    // A spread of values across the whole range, each of which must survive the round trip.
    const std::array values = {3.141592653589793, 2.0 / 3.0,  1e-5 * 3.0,
                               7e15 + 1.0,        4.35e-6,    1.7e16,
                               6.02214076e23,     1.0 / 3e10, 123.456};
    // The values reach both forms: 7e15 + 1.0 is written plainly, while 4.35e-6 and 1.7e16 take an
    // exponent.
    for (const double v : values) {
        for (const double signed_value : {v, -v}) {
            const std::string text = format_double(signed_value);
            double back = 0.0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
            // A failed parse ends the test here, as the two checks after it would say nothing
            // useful.
            ASSERT_EQ(result.ec, std::errc()) << text;
            // from_chars succeeds on a valid prefix and stops there, so the end pointer must be
            // checked to prove that the whole text is one number.
            EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
            // Exact equality is intended: shortest digits must still identify the same double, so
            // a tolerance would hide a lost digit.
            EXPECT_EQ(back, signed_value) << text;
        }
    }
}

TEST(AppendString, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Only quotes, backslashes and bytes below 0x20 are escaped; the slash, 0x7f and UTF-8
    // sequences pass through unchanged. The NUL case gives its length explicitly, because a view
    // built from the bare literal would end at the NUL and be empty.
    const std::array cases = {
        Case{"", R"("")"},
        Case{"plain", R"("plain")"},
        Case{R"(say "hi")", R"("say \"hi\"")"},
        Case{R"(C:\dir\file)", R"("C:\\dir\\file")"},
        Case{"a/b", R"("a/b")"},
        Case{"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        Case{std::string_view("\x00", 1), R"("\u0000")"},
        Case{"\x01\x1f", R"("\u0001\u001f")"},
        Case{"\x0b", R"("\u000b")"},
        Case{"\x7f", "\"\x7f\""},
        Case{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
             "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        Case{"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that the function appends and leaves the earlier
        // text alone.
        std::string out = "x";
        append_string(out, c.input);
        EXPECT_EQ(out, "x" + std::string(c.expected)) << c.expected;
    }
}

// Upper case sorts before lower case (Z is 0x5a, a is 0x61) and a prefix before the longer key.
// Bytes must compare as unsigned: as signed values, 0xc3 would be negative and its key would come
// first.
TEST(Writer, SortedObjectsOrderKeysByBytesWhateverTheOrderAdded) {
    Writer w;
    w.begin_sorted_object()
        .member("success", false)
        .member("error", "Server is not running")
        .member("Zeta", 1)
        .member("\xc3\xa9t\xc3\xa9", 2) // a non-ASCII lead byte sorts after every ASCII key
        .member("a", nullptr)
        .member("ab", true)
        .end_object();
    EXPECT_EQ(w.take(), "{\"Zeta\":1,\"a\":null,\"ab\":true,\"error\":\"Server is not running\","
                        "\"success\":false,\"\xc3\xa9t\xc3\xa9\":2}");
}

// These keys are not in alphabetical order, so any sorting would show. The whole-valued doubles
// keep their .0 while the integer types print without one.
TEST(Writer, RecordsKeepTheOrderOfTheirMembers) {
    Writer w;
    w.begin_record()
        .member("storage_limit_gb", 10.0)
        .member("file_expiration_hours", 0.0)
        .member("max_upload_bytes", std::int64_t{-1})
        .member("bind_host", "127.0.0.1")
        .member("port", std::uint16_t{8080})
        .end_object();
    EXPECT_EQ(w.take(), R"({"storage_limit_gb":10.0,"file_expiration_hours":0.0,)"
                        R"("max_upload_bytes":-1,"bind_host":"127.0.0.1","port":8080})");
}

TEST(Writer, NestsSortedObjectsRecordsAndArrays) {
    // A sorted object whose member values are themselves containers of every kind, so a
    // reordering that cut a member at a nested comma would show.
    Writer w;
    w.begin_sorted_object();
    // A key on its own is followed by the call that supplies its value, here a whole array.
    w.key("success").begin_array();
    for (int i = 0; i < 2; ++i) {
        // The name becomes f,{0 and then f,{1, putting a comma and an unbalanced brace inside a
        // string, where they must not be taken for structure.
        w.begin_record().member("name", "f,{" + std::to_string(i)).member("size", i).end_object();
    }
    w.end_array();
    w.key("errors").begin_array().value("too big").value("no, \"really\"").end_array();
    w.key("limits").begin_sorted_object().member("z", 1.5).member("b", "x").end_object();
    w.key("empty").begin_array().end_array();
    w.key("blank").begin_sorted_object().end_object();
    w.end_object();
    // Sorting applies at each sorted level separately: z and b swap inside limits, while name
    // stays ahead of size in the records.
    EXPECT_EQ(w.take(), R"({"blank":{},"empty":[],"errors":["too big","no, \"really\""],)"
                        R"("limits":{"b":"x","z":1.5},)"
                        R"("success":[{"name":"f,{0","size":0},{"name":"f,{1","size":1}]})");
}

TEST(Writer, WritesEveryScalarTypeAndExtremeIntegers) {
    Writer w;
    // The 64-bit limits would lose digits if they passed through a double, and the unsigned
    // maximum does not fit a signed type. 0.25F is exact in binary, so widening it to double adds
    // no stray digits, as 0.1F would.
    w.begin_array()
        .value(std::numeric_limits<std::int64_t>::min())
        .value(std::numeric_limits<std::int64_t>::max())
        .value(std::numeric_limits<std::uint64_t>::max())
        .value(0)
        .value(-7)
        .value(42U)
        .value(true)
        .value(false)
        .value(nullptr)
        .value(std::string("s"))
        .value(std::nan(""))
        .value(0.25F)
        .end_array();
    EXPECT_EQ(w.take(), "[-9223372036854775808,9223372036854775807,18446744073709551615,0,-7,42,"
                        "true,false,null,\"s\",null,0.25]");
}

TEST(Writer, ScalarAtTopLevelAndEscapedKeys) {
    Writer scalar;
    scalar.value("a\"b");
    EXPECT_EQ(scalar.take(), R"("a\"b")");

    Writer keys;
    // Escaping applies to keys as it does to values, and sorting still puts the key starting with
    // a before the one starting with b.
    keys.begin_sorted_object().member("b\n", 1).member("a\"", 2).end_object();
    EXPECT_EQ(keys.take(), R"({"a\"":2,"b\n":1})");
}

TEST(Writer, LongListOfRecordsIsWrittenInOrder) {
    constexpr int entries = 10000;
    // A record takes at most 19 bytes with its comma, so 32 per entry is more than the finished
    // text needs.
    Writer w(std::size_t{entries} * 32);
    w.begin_sorted_object().key("files").begin_array();
    for (int i = 0; i < entries; ++i) {
        w.begin_record().member("n", i).member("s", "x").end_object();
    }
    // Added after the long array, count still sorts ahead of files, so the complete array has to
    // end up behind it.
    w.end_array().member("count", entries).end_object();
    const std::string text = w.take();
    EXPECT_TRUE(text.starts_with(R"({"count":10000,"files":[{"n":0,"s":"x"},{"n":1,)")) << text;
    EXPECT_TRUE(text.ends_with(R"({"n":9999,"s":"x"}]})"));
}

} // namespace
} // namespace caravell::json
