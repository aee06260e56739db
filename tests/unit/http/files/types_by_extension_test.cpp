// Tests of the compiled-in extension-to-media-type table.
#include "http/files/types_by_extension.hpp"

#include <gtest/gtest.h>

#include <array>

namespace caravell::http {
namespace {

TEST(MimeTypeForExtension, KnowsTheUsualTypesWhateverTheCase) {
    struct Case {
        const char* extension;
        std::string_view type;
    };
    const std::array cases = {
        Case{"txt", "text/plain"},
        Case{"TXT", "text/plain"},
        Case{"html", "text/html"},
        Case{"json", "application/json"},
        Case{"md", "text/markdown"},
        Case{"jpg", "image/jpeg"},
        Case{"JpG", "image/jpeg"},
        Case{"jpeg", "image/jpeg"},
        Case{"png", "image/png"},
        Case{"pdf", "application/pdf"},
        Case{"PDF", "application/pdf"},
        Case{"mp4", "video/mp4"},
        Case{"css", "text/css"},
        Case{"woff2", "font/woff2"},
        Case{"zip", "application/zip"},
        // The first and last rows of the table, where a search slips first.
        Case{"%", "application/x-trash"},
        Case{"~", "application/x-trash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type_for_extension(c.extension), c.type) << c.extension;
    }
}

TEST(MimeTypeForExtension, FirstListedTypeWins) {
    // Both extensions appear on two lines of mime.types; the earlier line counts.
    EXPECT_EQ(mime_type_for_extension("sh"), "application/x-sh");
    EXPECT_EQ(mime_type_for_extension("art"), "image/x-jg");
}

TEST(MimeTypeForExtension, UnknownOrEmptyIsOctetStream) {
    for (const char* extension :
         {"", "png ", ".png", "pn", "pngx", "no-such-ext", "p\xc3\xa9", "\xff", "zzzzzzzz"}) {
        EXPECT_EQ(mime_type_for_extension(extension), "application/octet-stream") << extension;
    }
}

} // namespace
} // namespace caravell::http
