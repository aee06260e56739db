// The fixed table of servable asset extensions.
#include "sharing/page/asset_types.hpp"

#include <array>
#include <utility>

namespace caravell::sharing {
namespace {

constexpr std::string_view inline_word = "inline";
constexpr std::string_view attachment_word = "attachment";

// Only these are served from the page's folder; everything else there stays private. Fonts
// go as attachments, as the web-server table's general rule gives for non-text types.
constexpr std::array<std::pair<std::string_view, AssetType>, 13> asset_types = {{
    {".css", {"text/css; charset=utf-8", inline_word}},
    {".js", {"text/javascript", inline_word}},
    {".svg", {"image/svg+xml", inline_word}},
    {".png", {"image/png", inline_word}},
    {".jpg", {"image/jpeg", inline_word}},
    {".jpeg", {"image/jpeg", inline_word}},
    {".gif", {"image/gif", inline_word}},
    {".webp", {"image/webp", inline_word}},
    {".ico", {"image/x-icon", inline_word}},
    {".woff", {"application/font-woff", attachment_word}},
    {".woff2", {"font/woff2", attachment_word}},
    {".ttf", {"font/ttf", attachment_word}},
    {".otf", {"application/font-sfnt", attachment_word}},
}};

} // namespace

std::optional<AssetType> asset_type_for_extension(std::string_view lower_case_extension_with_dot) {
    for (const auto& [extension, type] : asset_types) {
        if (extension == lower_case_extension_with_dot) {
            return type;
        }
    }
    return std::nullopt;
}

} // namespace caravell::sharing
