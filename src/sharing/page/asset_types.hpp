// The static assets the sharing page may load: their extensions, content types and dispositions.
#pragma once

#include <optional>
#include <string_view>

namespace caravell::sharing {

/// How an allowed asset is sent.
struct AssetType {
    /// The Content-Type value, charset included where the type takes one.
    std::string_view content_type;
    /// The Content-Disposition word: "inline" or "attachment".
    std::string_view disposition;
};

/// The type of an asset by its extension, given lower-cased and with its dot (".png").
/// Absent for every extension that is not served, including an upper-case one: the caller
/// lowers the extension first.
std::optional<AssetType> asset_type_for_extension(std::string_view lower_case_extension_with_dot);

} // namespace caravell::sharing
