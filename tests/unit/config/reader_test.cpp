// Tests of the strict settings reader: accepted shapes, defaults, type and range errors,
// syntax errors and the positions reported with them.
#include "config/reader.hpp"

#include "config/config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace caravell::config {
namespace {

// The helpers below start from a default Config and change one field. Comparing a whole record
// with their result therefore also checks that each absent field received its default.
Config with_port(std::uint16_t port) {
    Config config;
    config.port = port;
    return config;
}

Config with_storage(double gigabytes) {
    Config config;
    config.storage_limit_gb = gigabytes;
    return config;
}

Config with_max_upload(std::int64_t bytes) {
    Config config;
    config.max_upload_bytes = bytes;
    return config;
}

Config with_host(std::string host) {
    Config config;
    config.bind_host = std::move(host);
    return config;
}

// The arguments are positional and follow the field order of Config, which is also the order in
// which the array form of the settings is read. Reordering the fields would change both.
Config all_fields(double gigabytes, double hours, std::int64_t bytes, std::string host,
                  std::uint16_t port) {
    return Config{gigabytes, hours, bytes, std::move(host), port};
}

// One row of the acceptance table. `text` is a view and owns nothing; the rows point it at string
// literals, which live as long as the program.
struct Accepted {
    const char* name;
    std::string_view text;
    Config expected;
};

TEST(ReadConfig, AcceptsObjectsAndArraysWithDefaultsForAbsentFields) {
    // The rows fix which checks apply where. Values under unknown keys need valid syntax but are
    // not checked for type, range or repetition: 2.5e400 passes under "x" although a known field
    // would refuse it. A "port" nested inside an unknown object is not the setting. Among the
    // numbers, 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even
    // neighbour 9007199254740992. A short array fills the leading fields and leaves the others at
    // their defaults.
    const std::array cases = {
        Accepted{"empty object", "{}", Config{}},
        Accepted{"white space around", " \t\r\n{ }\n\n ", Config{}},
        Accepted{"one field", R"({"port":9000})", with_port(9000)},
        Accepted{"all five in another order",
                 R"({"port": 1, "bind_host": "0.0.0.0", "max_upload_bytes": 1000,
                     "file_expiration_hours": 24, "storage_limit_gb": 1.5})",
                 all_fields(1.5, 24.0, 1000, "0.0.0.0", 1)},
        Accepted{"unknown key ignored", R"({"port": 9000, "theme": "dark"})", with_port(9000)},
        Accepted{"unknown key given twice", R"({"theme": 1, "theme": 2})", Config{}},
        Accepted{"nested unknown values of every kind",
                 R"({"x": {"port": "no", "a": [1, {"b": null}], "a": 2.5e400},
                     "y": [[], {}, true, false, null, "s", -0, 1e-999], "port": 7})",
                 with_port(7)},
        Accepted{"keys compared after unescaping", R"({"po\u0072t": 81})", with_port(81)},
        Accepted{"keys are case-sensitive", R"({"Port": "x", "PORT": 1})", Config{}},
        Accepted{"no range checks on stored values",
                 R"({"storage_limit_gb": -1, "file_expiration_hours": -2.5,
                     "max_upload_bytes": -5, "bind_host": "", "port": 0})",
                 all_fields(-1.0, -2.5, -5, "", 0)},
        Accepted{"integer becomes a double", R"({"storage_limit_gb": 5})", with_storage(5.0)},
        Accepted{"integer beyond 2^53 rounds to nearest double",
                 R"({"storage_limit_gb": 9007199254740993})", with_storage(9007199254740992.0)},
        Accepted{"integer above int64", R"({"storage_limit_gb": 18446744073709551615})",
                 with_storage(18446744073709551616.0)},
        Accepted{"integer above uint64", R"({"storage_limit_gb": 123456789012345678901234567890})",
                 with_storage(1.2345678901234568e29)},
        Accepted{"exponent and capital E", R"({"storage_limit_gb": 1E3})", with_storage(1000.0)},
        Accepted{"correctly rounded fraction", R"({"storage_limit_gb": 0.30000000000000004})",
                 with_storage(0.1 + 0.2)},
        Accepted{"smallest subnormal", R"({"storage_limit_gb": 5e-324})", with_storage(5e-324)},
        Accepted{"largest double", R"({"storage_limit_gb": 1.7976931348623157e308})",
                 with_storage(std::numeric_limits<double>::max())},
        Accepted{"underflow reads as zero", R"({"storage_limit_gb": 1e-400})", with_storage(0.0)},
        Accepted{"smallest max upload", R"({"max_upload_bytes": -9223372036854775808})",
                 with_max_upload(std::numeric_limits<std::int64_t>::min())},
        Accepted{"largest max upload", R"({"max_upload_bytes": 9223372036854775807})",
                 with_max_upload(std::numeric_limits<std::int64_t>::max())},
        Accepted{"highest port", R"({"port": 65535})", with_port(65535)},
        Accepted{"escaped and raw UTF-8 host", "{\"bind_host\": \"h\\u00e9\\n\xc3\xa9\"}",
                 with_host("h\xc3\xa9\n\xc3\xa9")},
        Accepted{"array of five", R"([1.5, 24, 1000, "0.0.0.0", 9000])",
                 all_fields(1.5, 24.0, 1000, "0.0.0.0", 9000)},
        Accepted{"array of one", "[2.5]", with_storage(2.5)},
        Accepted{"empty array", "[]", Config{}},
    };
    for (const auto& c : cases) {
        const ReadResult result = read_config(c.text);
        // ASSERT ends the test here on failure, because the next line dereferences the optional.
        // Rows after a refused one are then not run.
        ASSERT_TRUE(result.config.has_value()) << c.name << ": " << result.error;
        EXPECT_EQ(*result.config, c.expected) << c.name;
        EXPECT_TRUE(result.error.empty()) << c.name;
    }
}

// -0.0 compares equal to 0.0, so a comparison of whole records could not notice a lost sign. The
// sign bit has to be read directly.
TEST(ReadConfig, KeepsTheSignOfNegativeZero) {
    const ReadResult result = read_config(R"({"file_expiration_hours": -0.0})");
    ASSERT_TRUE(result.config.has_value()) << result.error;
    EXPECT_TRUE(std::signbit(result.config->file_expiration_hours));
}

// One row of the refusal tables. Both views must outlive the row, so text built at run time needs
// a named string that stays in scope.
struct Refused {
    const char* name;
    std::string_view text;
    std::string_view error; // the whole text when it holds " at line ", else its beginning
};

// Checks that no record comes back and that the message matches. An expectation containing " at
// line " is compared in full; any other is treated as a prefix, and the message must still carry a
// position. An empty expectation matches any wording, leaving just the refusal and the position to
// be checked. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
void expect_refused(const Refused& c) {
    const ReadResult result = read_config(c.text);
    EXPECT_FALSE(result.config.has_value()) << c.name;
    if (c.error.find(" at line ") != std::string_view::npos) {
        EXPECT_EQ(result.error, c.error) << c.name;
    } else {
        EXPECT_TRUE(result.error.starts_with(c.error)) << c.name << ": " << result.error;
        EXPECT_NE(result.error.find(" at line "), std::string::npos) << c.name;
    }
}

TEST(ReadConfig, RefusesWrongTypesAndOutOfRangeValues) {
    // The rows separate two kinds of error. A number written with a fraction or an exponent is a
    // wrong type for an integer field even when its value is whole, as in 8080.0 or 8e3. An
    // integer that does not fit is an invalid value, quoted digit for digit even when it exceeds
    // 64 bits. The position for a scalar is its last character: in {"port":"9000"} the string
    // covers columns 9 to 14, hence column 14. A double that would overflow has its own message,
    // while underflow is accepted elsewhere as zero.
    const std::array cases = {
        Refused{"port as string", R"({"port":"9000"})",
                R"(invalid type: string "9000", expected an integer from 0 to 65535)"
                " at line 1 column 14"},
        Refused{"port too high", R"({"port": 70000})", "invalid value: integer `70000`"},
        Refused{"port one too high", R"({"port": 65536})", "invalid value: integer `65536`"},
        Refused{"negative port", R"({"port": -1})", "invalid value: integer `-1`"},
        Refused{"port far above int64", R"({"port": 99999999999999999999999})",
                "invalid value: integer `99999999999999999999999`"},
        Refused{"port with fraction", R"({"port": 8080.0})",
                "invalid type: floating point `8080.0`"},
        Refused{"port with exponent", R"({"port": 8e3})", "invalid type: floating point `8e3`"},
        Refused{"max upload with fraction", R"({"max_upload_bytes": 1048576.0})",
                "invalid type: floating point `1048576.0`, expected a signed 64-bit integer"},
        Refused{"max upload with exponent", R"({"max_upload_bytes": 1e6})",
                "invalid type: floating point `1e6`"},
        Refused{"max upload one above int64", R"({"max_upload_bytes": 9223372036854775808})",
                "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer"},
        Refused{"max upload one below int64", R"({"max_upload_bytes": -9223372036854775809})",
                "invalid value: integer `-9223372036854775809`"},
        Refused{"quota as string", R"({"storage_limit_gb": "10"})",
                R"(invalid type: string "10", expected a number)"},
        Refused{"quota null", R"({"storage_limit_gb": null})",
                "invalid type: null, expected a number"},
        Refused{"hours boolean", R"({"file_expiration_hours": true})",
                "invalid type: boolean `true`, expected a number"},
        Refused{"hours array", R"({"file_expiration_hours": [1]})",
                "invalid type: array, expected a number"},
        Refused{"port object", R"({"port": {}})", "invalid type: object, expected an integer"},
        Refused{"host number", R"({"bind_host": 127})",
                "invalid type: integer `127`, expected a string"},
        Refused{"host null", R"({"bind_host": null})", "invalid type: null, expected a string"},
        Refused{"quota beyond the double range", R"({"storage_limit_gb": 1e400})",
                "number `1e400` is out of the range of a double"},
        Refused{"negative quota beyond the double range", R"({"storage_limit_gb": -1.8e308})",
                "number `-1.8e308` is out of the range of a double"},
        Refused{"one bad field discards the whole object",
                R"({"port": 9000, "storage_limit_gb": 5, "bind_host": false})",
                "invalid type: boolean `false`, expected a string"},
        Refused{"wrong type inside the array form", R"([1.5, "x"])",
                R"(invalid type: string "x", expected a number)"},
    };
    for (const auto& c : cases) {
        expect_refused(c);
    }
}

TEST(ReadConfig, RefusesDuplicatesAndOtherShapes) {
    const std::array cases = {
        Refused{"duplicate field", R"({"port": 8080, "port": 9000})",
                "duplicate field `port` at line 1 column 21"},
        Refused{"duplicate even with equal values", R"({"bind_host":"a","bind_host":"a"})",
                "duplicate field `bind_host`"},
        Refused{"duplicate through an escape", R"({"port":1,"\u0070ort":1})",
                "duplicate field `port`"},
        Refused{"sixth array value", R"([1, 2, 3, "h", 5, 6])",
                "invalid length: more than 5 values in the array"},
        Refused{"sixth array value of another kind", R"([1, 2, 3, "h", 5, {}])",
                "invalid length: more than 5 values in the array"},
        Refused{"string at top level", R"("config")",
                R"(invalid type: string "config", expected a configuration object or array)"},
        Refused{"number at top level", "8080", "invalid type: integer `8080`"},
        Refused{"float at top level", "1.5", "invalid type: floating point `1.5`"},
        Refused{"boolean at top level", "true", "invalid type: boolean `true`"},
        Refused{"null at top level", "null", "invalid type: null"},
    };
    for (const auto& c : cases) {
        expect_refused(c);
    }
}

TEST(ReadConfig, RefusesMalformedText) {
    // The brackets are balanced and sit under an unknown key, so depth is the one reason left to
    // refuse this text. It needs a named variable because Refused keeps just a view, which would
    // dangle if it pointed into a temporary.
    const std::string too_deep = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    const std::array cases = {
        Refused{"empty text", "", "EOF while parsing a value at line 1 column 1"},
        Refused{"only white space", "  \n", "EOF while parsing a value at line 2 column 1"},
        Refused{"unclosed object", R"({"port": 1)", "EOF while parsing a value"},
        Refused{"trailing characters", "{} x", "trailing characters at line 1 column 4"},
        Refused{"second value", "{}{}", "trailing characters at line 1 column 3"},
        Refused{"trailing characters after the array", "[]\n ]",
                "trailing characters at line 2 column 2"},
        Refused{"trailing comma in array", "[1.5,]", "syntax error"},
        Refused{"trailing comma in object", R"({"port": 1,})", "syntax error"},
        Refused{"byte-order mark", "\xEF\xBB\xBF{}", "syntax error at line 1 column 1"},
        Refused{"comment", R"({/* note */})", "syntax error"},
        Refused{"single quotes", "{'port': 1}", "syntax error"},
        Refused{"malformed unknown value", R"({"theme": tru})", "syntax error"},
        Refused{"unknown value with a bad escape", R"({"theme": "\q"})", "syntax error"},
        Refused{"unknown value with a lone surrogate", R"({"theme": "\ud800"})", ""},
        Refused{"unquoted key", "{port: 1}", "syntax error"},
        Refused{"nesting too deep", too_deep, ""},
        Refused{"control character in a string", "{\"bind_host\": \"a\tb\"}", "syntax error"},
    };
    for (const auto& c : cases) {
        expect_refused(c);
    }
}

TEST(ReadConfig, RefusesInvalidUtf8Anywhere) {
    // Columns count up to the offending byte itself: in the first row the opening quote is column
    // 15 and the bad byte column 16. The overlong pair would decode to a slash and the three-byte
    // row to a surrogate, both of which UTF-8 forbids although their bit patterns look regular. In
    // the truncated row a complete object comes first, yet the encoding error is reported rather
    // than trailing characters.
    const std::array cases = {
        Refused{"stray continuation byte in a string", "{\"bind_host\": \"\x80\"}",
                "invalid UTF-8 at line 1 column 16"},
        Refused{"invalid byte in an unknown value", "{\n\"x\": \"\xff\"}",
                "invalid UTF-8 at line 2 column 7"},
        Refused{"overlong encoding", "{\"bind_host\": \"\xc0\xaf\"}", "invalid UTF-8"},
        Refused{"encoded surrogate", "{\"bind_host\": \"\xed\xa0\x80\"}", "invalid UTF-8"},
        Refused{"truncated sequence at the end", "{}\xe2\x82", "invalid UTF-8"},
        Refused{"Latin-1 text", "{\"bind_host\": \"caf\xe9\"}", "invalid UTF-8"},
    };
    for (const auto& c : cases) {
        expect_refused(c);
    }
    // A genuine U+FFFD is well-formed and passes.
    const ReadResult replacement = read_config("{\"bind_host\": \"\xef\xbf\xbd\"}");
    // A reader that replaced bad bytes with U+FFFD and then searched for that character would
    // wrongly refuse this text.
    ASSERT_TRUE(replacement.config.has_value()) << replacement.error;
    // The three bytes must come through unchanged, neither escaped nor normalised.
    EXPECT_EQ(replacement.config->bind_host, "\xef\xbf\xbd");
}

TEST(ReadConfig, ReportsTheLineAndColumnOfTheProblem) {
    const ReadResult result = read_config("{\n  \"port\": 8080,\n  \"bind_host\": [\"x\"]\n}");
    // The message is compared in full, so its wording and both numbers are fixed here.
    EXPECT_EQ(result.error, "invalid type: array, expected a string at line 3 column 16");
}

} // namespace
} // namespace caravell::config
