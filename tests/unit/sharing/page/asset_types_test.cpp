// Tests of which asset extensions are served, and how: inline or as attachments, with a charset.
#include "sharing/page/asset_types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace caravell::sharing {
namespace {

// What each kind of asset must be sent as.
enum class Kind { text, image, font, refused };

struct Case {
    const char* extension;
    Kind kind;
};

// Everything not served stays private, including every type a browser would run as a page
// (HTML, XML, JSON or text it may sniff as HTML).
constexpr std::array cases = {
    Case{".css", Kind::text},
    Case{".js", Kind::text},
    Case{".svg", Kind::image},
    Case{".png", Kind::image},
    Case{".jpg", Kind::image},
    Case{".jpeg", Kind::image},
    Case{".gif", Kind::image},
    Case{".webp", Kind::image},
    Case{".ico", Kind::image},
    Case{".woff", Kind::font},
    Case{".woff2", Kind::font},
    Case{".ttf", Kind::font},
    Case{".otf", Kind::font},
    // Script-capable or private types.
    Case{".html", Kind::refused},
    Case{".htm", Kind::refused},
    Case{".xhtml", Kind::refused},
    Case{".json", Kind::refused},
    Case{".xml", Kind::refused},
    Case{".txt", Kind::refused},
    Case{".md", Kind::refused},
    Case{".map", Kind::refused},
    Case{".exe", Kind::refused},
    Case{".cs", Kind::refused},
    // Near misses of served ones: the caller lowers the case and keeps the dot.
    Case{".woff3", Kind::refused},
    Case{".pngx", Kind::refused},
    Case{".PNG", Kind::refused},
    Case{".Css", Kind::refused},
    Case{".WOFF2", Kind::refused},
    Case{"png", Kind::refused},
    Case{"css", Kind::refused},
    Case{". png", Kind::refused},
    Case{".png ", Kind::refused},
    Case{".png.html", Kind::refused},
    Case{"", Kind::refused},
    Case{".", Kind::refused},
};

TEST(AssetTypeForExtension, SendsFontsAsAttachmentsTheRestInlineAndRefusesAllElse) {
    for (const auto& c : cases) {
        const auto type = asset_type_for_extension(c.extension);
        if (c.kind == Kind::refused) {
            EXPECT_FALSE(type.has_value()) << '"' << c.extension << '"';
            continue;
        }
        ASSERT_TRUE(type.has_value()) << c.extension;
        const std::string_view content_type = type->content_type;
        EXPECT_EQ(type->disposition, c.kind == Kind::font ? "attachment" : "inline") << c.extension;
        switch (c.kind) {
        case Kind::text:
            EXPECT_TRUE(content_type.starts_with("text/")) << c.extension << ": " << content_type;
            break;
        case Kind::image:
            EXPECT_TRUE(content_type.starts_with("image/")) << c.extension << ": " << content_type;
            break;
        case Kind::font:
            EXPECT_NE(content_type.find("font"), std::string_view::npos)
                << c.extension << ": " << content_type;
            break;
        case Kind::refused:
            break;
        }
        // A charset is for text types only, and the text here is UTF-8.
        if (content_type.find("charset") != std::string_view::npos) {
            EXPECT_EQ(c.kind, Kind::text) << c.extension << ": " << content_type;
            EXPECT_TRUE(content_type.ends_with("; charset=utf-8")) << content_type;
        }
    }
}

TEST(AssetTypeForExtension, GivesTheStyleSheetItsCharsetAndBothJpegSpellingsOneType) {
    const auto css = asset_type_for_extension(".css");
    ASSERT_TRUE(css.has_value());
    EXPECT_EQ(css->content_type, "text/css; charset=utf-8");
    const auto jpg = asset_type_for_extension(".jpg");
    const auto jpeg = asset_type_for_extension(".jpeg");
    ASSERT_TRUE(jpg && jpeg);
    EXPECT_EQ(jpg->content_type, jpeg->content_type);
}

} // namespace
} // namespace caravell::sharing
