// Which request paths the page handler may answer from the web folder.
#include "sharing/page/page.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace caravell::sharing {
namespace {

TEST(AllowedAssetPath, OnlyAssetsOfTheTableOutsideHiddenNamesAndTheStore) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> asset;
    };
    const std::array cases{
        Case{"/assets/app.css", "assets/app.css"},
        Case{"//assets//app.js", "assets//app.js"},
        Case{"/assets\\app.js", "assets/app.js"},
        Case{"/favicon.svg", "favicon.svg"},
        Case{"/ASSETS/APP.CSS", "ASSETS/APP.CSS"},
        // Hidden names and dot segments, at any depth.
        Case{"/.env.js", std::nullopt},
        Case{"/assets/.hidden.css", std::nullopt},
        Case{"/assets/../config.json", std::nullopt},
        Case{"/../web/app.js", std::nullopt},
        Case{"/assets\\..\\app.js", std::nullopt},
        // The store, and the settings.
        Case{"/uploads/1_a.png", std::nullopt},
        Case{"/config.json", std::nullopt},
        // Not in the asset table.
        Case{"/index.html", std::nullopt},
        Case{"/assets/app.exe", std::nullopt},
        Case{"/README.md", std::nullopt},
        Case{"/assets/noextension", std::nullopt},
        Case{"/", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed_asset_path(c.path), c.asset) << c.path;
    }
}

} // namespace
} // namespace caravell::sharing
