// Tests of request-target splitting and form-urlencoded query decoding.
#include "http/fields/query.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace caravell::http {
namespace {

// Checks path_of and query_of on the same targets. Only the first question mark splits, so
// "/api?a=1?b=2" keeps the second one in the query. A missing query and an empty one both come
// back as "", so callers cannot tell them apart.
TEST(PathAndQueryOf, SplitAtTheFirstQuestionMark) {
    struct Case {
        std::string_view target;
        std::string_view path;
        std::string_view query;
    };
    const std::array cases = {
        Case{"/api?action=list", "/api", "action=list"},
        Case{"/api", "/api", ""},
        Case{"/api?", "/api", ""},
        Case{"/api?a=1?b=2", "/api", "a=1?b=2"},
        Case{"?x", "", "x"},
        Case{"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_of(c.target), c.path) << c.target;
        EXPECT_EQ(query_of(c.target), c.query) << c.target;
    }
}

// Decoding never fails: a broken escape stays in the text as written, and bytes that are not valid
// UTF-8 become the replacement character, EF BF BD. That check has to follow the unescaping, since
// "%C3" is plain ASCII until it is decoded.
TEST(DecodeFormComponent, PlusEscapesAndBrokenEscapes) {
    struct Case {
        const char* name;
        std::string_view encoded;
        std::string_view decoded;
    };
    // Decoding is one pass from left to right: "%2541" turns %25 into a percent sign and leaves 41
    // alone, and in "%%41" the first percent stays because "%4" is not two hex digits. The NUL row
    // gives its length, as a string_view made from a plain literal would end at the NUL. The "b"
    // after \xBD is a literal of its own, or it would be read as another hex digit.
    const std::array cases = {
        Case{"plus is a space", "my+folder", "my folder"},
        Case{"escaped space", "my%20folder", "my folder"},
        Case{"escaped plus stays a plus", "a%2Bb", "a+b"},
        Case{"lower-case hex", "%c3%a9", "\xC3\xA9"},
        Case{"upper-case hex", "%C3%A9", "\xC3\xA9"},
        Case{"lone percent", "100%", "100%"},
        Case{"percent with one digit at the end", "a%4", "a%4"},
        Case{"percent without hex digits", "%zz", "%zz"},
        Case{"percent with one bad digit", "%4g", "%4g"},
        Case{"escaped percent is not decoded twice", "%2541", "%41"},
        Case{"escape followed by escape", "%%41", "%A"},
        Case{"truncated UTF-8 sequence", "%C3", "\xEF\xBF\xBD"},
        Case{"truncated sequence before text", "%C3x", "\xEF\xBF\xBDx"},
        Case{"invalid byte", "a%FFb",
             "a\xEF\xBF\xBD"
             "b"},
        Case{"each invalid sequence replaced", "%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"raw invalid bytes", "\xC3(", "\xEF\xBF\xBD("},
        Case{"encoded NUL is kept", "a%00b", std::string_view("a\0b", 3)},
        Case{"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_form_component(c.encoded), c.decoded) << c.name;
    }
}

// Compares whole maps, so an extra or missing key fails a row as well.
TEST(ParseQuery, PairsFollowTheFormRules) {
    struct Case {
        const char* name;
        std::string_view query;
        QueryMap expected;
    };
    // Pairs are split before they are decoded, which is why "a%26b%3Dc" stays one value, "a&b=c".
    // An empty piece between ampersands is skipped, but "=x" is a real pair with an empty key.
    const std::array cases = {
        Case{"no query", "", {}},
        Case{"one pair", "action=list", {{"action", "list"}}},
        Case{"two pairs", "action=list&folder=a", {{"action", "list"}, {"folder", "a"}}},
        Case{"plus in value", "folder=my+folder", {{"folder", "my folder"}}},
        Case{"escaped space in value", "folder=my%20folder", {{"folder", "my folder"}}},
        Case{"later duplicate wins", "action=list&action=folders", {{"action", "folders"}}},
        Case{"empty pieces skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        Case{"only ampersands", "&&&", {}},
        Case{"key without equals", "preview", {{"preview", ""}}},
        Case{"key with empty value", "action=", {{"action", ""}}},
        Case{"empty key", "=x", {{"", "x"}}},
        Case{"split at the first equals", "a=b=c", {{"a", "b=c"}}},
        Case{"escaped separators stay in the text", "name=a%26b%3Dc", {{"name", "a&b=c"}}},
        Case{"keys are decoded too", "my+key=1&%61=2", {{"my key", "1"}, {"a", "2"}}},
        Case{"keys are case-sensitive",
             "Action=list&action=x",
             {{"Action", "list"}, {"action", "x"}}},
        Case{"broken escapes kept", "p=%&q=%zz", {{"p", "%"}, {"q", "%zz"}}},
        Case{"bad UTF-8 replaced", "download=%C3", {{"download", "\xEF\xBF\xBD"}}},
        Case{"semicolon is not a separator", "a=1;b=2", {{"a", "1;b=2"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_query(c.query), c.expected) << c.name;
    }
}

// The find calls compile only while QueryMap takes a string_view key directly. A plain map keyed
// by std::string would not, because string_view does not convert to std::string implicitly.
TEST(ParseQuery, LooksUpWithoutBuildingAString) {
    const auto map = parse_query("action=list");
    const std::string_view key = "action";
    // Has to come first and be an ASSERT, since the next line would otherwise dereference end().
    ASSERT_NE(map.find(key), map.end());
    EXPECT_EQ(map.find(key)->second, "list");
}

} // namespace
} // namespace caravell::http
