// Tests of the table of servable asset extensions.
#include "sharing/asset_types.hpp"

#include <gtest/gtest.h>

#include <array>

namespace caravell::sharing {
namespace {

// Checks the lookup from a file extension, leading dot included, to the content type and
// disposition it is served with. Styles, scripts and images are shown inline, while fonts are sent
// as attachments. An extension outside the table gives an empty optional, which the second test
// checks with near misses.
TEST(AssetTypeForExtension, ServesTheThirteenExtensions) {
    struct Case {
        const char* extension;
        const char* content_type;
        const char* disposition;
    };
    const std::array cases = {
        Case{".css", "text/css; charset=utf-8", "inline"},
        Case{".js", "text/javascript", "inline"},
        Case{".svg", "image/svg+xml", "inline"},
        Case{".png", "image/png", "inline"},
        Case{".jpg", "image/jpeg", "inline"},
        Case{".jpeg", "image/jpeg", "inline"},
        Case{".gif", "image/gif", "inline"},
        Case{".webp", "image/webp", "inline"},
        Case{".ico", "image/x-icon", "inline"},
        Case{".woff", "application/font-woff", "attachment"},
        Case{".woff2", "font/woff2", "attachment"},
        Case{".ttf", "font/ttf", "attachment"},
        Case{".otf", "application/font-sfnt", "attachment"},
    };
    for (const auto& c : cases) {
        const auto type = asset_type_for_extension(c.extension);
        // Must be an ASSERT: the next lines dereference the optional, which may not be done when
        // it is empty.
        ASSERT_TRUE(type.has_value()) << c.extension;
        EXPECT_EQ(type->content_type, c.content_type) << c.extension;
        EXPECT_EQ(type->disposition, c.disposition) << c.extension;
    }
}

TEST(AssetTypeForExtension, RefusesEverythingElse) {
    // The match is exact: ".woff3" and ".pngx" are too long or differ at the end, "png" lacks the
    // dot, ".PNG" differs in case, and ".png " has a trailing space.
    for (const char* extension : {"", ".", ".html", ".json", ".txt", ".md", ".map", ".woff3", ".cs",
                                  ".pngx", "png", "css", ".PNG", ". png", ".png "}) {
        EXPECT_FALSE(asset_type_for_extension(extension).has_value()) << extension;
    }
}

} // namespace
} // namespace caravell::sharing
