// Tests of the JSON content-type check.
#include "http/fields/content_type.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace caravell::http {
namespace {

// Runs a table of Content-Type values through is_json_content_type and compares each answer with
// the expected flag. Letter case, outer white space and parameters make no difference, even a
// parameter without a value. What counts is a subtype that is json or ends in +json after some
// name; the type before the slash must be there but need not be application, as text/json shows.
TEST(IsJsonContentType, SubtypeJsonOrSuffixJson) {
    struct Case {
        std::string_view header;
        bool json;
    };
    // The refused rows differ from accepted ones by one detail: xjson and jsonx merely contain the
    // word, json+xml ends in another suffix, +json has no name before the plus, and boundary=json
    // stands in a parameter.
    const std::array cases = {
        Case{"application/json", true},
        Case{"application/json; charset=utf-8", true},
        Case{"application/json;charset=UTF-8", true},
        Case{"application/json ; charset=utf-8", true},
        Case{"  application/json  ", true},
        Case{"APPLICATION/JSON", true},
        Case{"Application/Json; Charset=utf-8", true},
        Case{"application/vnd.api+json", true},
        Case{"application/problem+JSON", true},
        Case{"text/json", true},
        Case{"application/json; charset", true},
        Case{"", false},
        Case{"   ", false},
        Case{"text/plain", false},
        Case{"application/jsonx", false},
        Case{"application/xjson", false},
        Case{"application/json+xml", false},
        Case{"application/+json", false},
        Case{"application/x-www-form-urlencoded", false},
        Case{"multipart/form-data; boundary=json", false},
        Case{"json", false},
        Case{"application/", false},
        Case{"/json", false},
        Case{"application/json garbage", false},
        Case{"application json", false},
        Case{"appli(cation/json", false},
        Case{"application/js\xC3\xA9on", false},
        Case{";application/json", false},
    };
    for (const auto& c : cases) {
        // The quotes in the failure message make the empty and all-blank headers visible.
        EXPECT_EQ(is_json_content_type(c.header), c.json) << '"' << c.header << '"';
    }
}

} // namespace
} // namespace caravell::http
