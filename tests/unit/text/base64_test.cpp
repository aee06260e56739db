// Base64 decoding: every padding form, and the texts that must not decode.
#include "text/base64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace caravell::text {
namespace {

TEST(DecodeBase64, DecodesEveryPaddingFormAndRefusesMalformedText) {
    struct Case {
        std::string_view name;
        std::string_view encoded;
        // An empty optional means the text must be refused, unlike the first case, where empty
        // text decodes to an empty string.
        std::optional<std::string> bytes;
    };
    // "YR==" carries the bits 011000 010001: eight make 'a' and the last four, 0001, are not zero,
    // so it is refused, while "YQ==" leaves 0000. The high-bytes case passes a length of 3 because
    // its last byte is NUL.
    const std::array cases{
        Case{"empty", "", std::string()},
        Case{"no padding", "YWJj", "abc"},
        Case{"one pad", "YWI=", "ab"},
        Case{"two pads", "YQ==", "a"},
        Case{"high bytes", "/+8A", std::string("\xff\xef\x00", 3)},
        Case{"utf-8 name", "csOpc3Vtw6kucGRm", "r\xc3\xa9sum\xc3\xa9.pdf"},
        Case{"short", "YWJ", std::nullopt},
        Case{"three pads", "Y===", std::nullopt},
        Case{"pad inside", "YQ==YQ==", std::nullopt},
        Case{"url alphabet", "-_8=", std::nullopt},
        Case{"space", "YW J", std::nullopt},
        Case{"bits left over", "YR==", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64(c.encoded), c.bytes) << c.name;
    }
}

} // namespace
} // namespace caravell::text
