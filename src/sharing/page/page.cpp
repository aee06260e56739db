// The page-and-asset handler: path rules, the filled-in template and the static assets.
#include "sharing/page/page.hpp"

#include "config/config_file.hpp"
#include "http/fields/content_disposition.hpp"
#include "http/files/file_answer.hpp"
#include "http/files/types_by_extension.hpp"
#include "platform/entry_names.hpp"
#include "platform/path_text.hpp"
#include "platform/whole_file.hpp"
#include "sharing/expiry.hpp"
#include "sharing/figure_words.hpp"
#include "sharing/page/asset_types.hpp"
#include "sharing/wording.hpp"
#include "store/naming.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace caravell::sharing {
namespace {

// Matched byte for byte, inner spaces included: a template that writes the placeholder without
// them keeps it unfilled.
constexpr std::string_view expiration_placeholder = "{{ expiration_label }}";
constexpr std::string_view storage_placeholder = "{{ storage_total_formatted }}";

// A path of slashes alone becomes empty, which is how "/" is recognised as the page. The result is
// a view into the argument and must not outlive it.
std::string_view strip_leading_slashes(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    return first == std::string_view::npos ? std::string_view{} : path.substr(first);
}

// Tests for the folder prefix with its slash, so "uploads/a.png" matches but "uploads.css" does
// not.
bool starts_with_store(std::string_view path) {
    constexpr std::string_view store_prefix = "uploads/";
    if (path.size() < store_prefix.size()) {
        return false;
    }
    const auto head = path.substr(0, store_prefix.size());
    // Where the file system ignores case, so must the store's name.
    if (platform::system_names_ignore_case()) {
        return text::to_lower(head) == store_prefix;
    }
    return head == store_prefix;
}

/// The type of the asset at `path`, by the extension of its last segment in any case.
std::optional<AssetType> asset_type_of(std::string_view path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is taken as the
    // file name. "img/Logo.PNG" yields "PNG", looked up as ".png".
    const auto extension = http::file_name_extension(path.substr(path.rfind('/') + 1));
    if (extension.empty()) {
        return std::nullopt;
    }
    return asset_type_for_extension("." + text::ascii_lower(extension));
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

/// The file for an asset path, when it stays inside the web folder.
std::optional<std::filesystem::path> inside_web_dir(const std::filesystem::path& web_dir,
                                                    std::string_view asset_path) {
    const auto relative = platform::path_from_utf8(asset_path).lexically_normal();
    // These must go before the join: appending an absolute path, or on Windows one with another
    // drive's root name, would replace web_dir instead of extending it.
    if (relative.is_absolute() || relative.has_root_name() || relative.empty()) {
        return std::nullopt;
    }
    const auto file = web_dir / relative;
    const auto back = file.lexically_relative(web_dir);
    // A path that climbs out shows as a leading "..": "a/../../x.png" normalises to "../x.png",
    // and relative to web_dir the joined path is again "../x.png", so it is refused.
    if (back.empty() || *back.begin() == "..") {
        return std::nullopt;
    }
    return file;
}

} // namespace

http::Answer serve_page(const ShareContext& context) {
    // The template is read anew for each request, so an edited index.html shows up without a
    // restart.
    auto page = platform::read_whole_file(context.web_dir / "index.html");
    if (!page || !text::is_valid_utf8(*page)) {
        http::Answer missing = http::empty_answer(500);
        missing.body = wording::page_missing;
        return missing;
    }
    const auto label = expiration_label(config::expiry_seconds(context.config));
    replace_all(*page, expiration_placeholder, label);
    const auto total = format_bytes(config::storage_limit_bytes(context.config));
    replace_all(*page, storage_placeholder, total);
    return http::html_page_answer(std::move(*page));
}

std::optional<std::string> allowed_asset_path(std::string_view page_path) {
    std::string normalized(page_path);
    // Backslashes are turned first, so that the rules below see one separator: "\.env" becomes
    // "/.env", then ".env", and is refused for its leading dot.
    for (auto& c : normalized) {
        if (c == '\\') {
            c = '/';
        }
    }
    normalized = std::string(strip_leading_slashes(normalized));
    const bool refused =
        normalized.empty() || normalized.front() == '.' || starts_with_store(normalized) ||
        normalized.find("/.") != std::string::npos ||
        // A settings file seeded among the assets is never served, whatever the table admits.
        normalized == config::config_file_name || !asset_type_of(normalized);
    if (refused) {
        return std::nullopt;
    }
    return normalized;
}

bool is_page_request(const http::Request& request) {
    const auto page_path = strip_leading_slashes(request.path());
    // Repeated slashes count as one, so "//index.html" is the page too. The name is compared with
    // case, and "/Index.html" goes on to the asset rules.
    return page_path.empty() || page_path == "index.html";
}

http::Answer handle_page_or_asset(const ShareContext& context, const http::Request& request) {
    if (is_page_request(request)) {
        // Sweeping comes before the page is built, as serve_page does not sweep itself; asset
        // requests skip this work.
        sweep_expired_files(context);
        return serve_page(context);
    }
    const auto page_path = strip_leading_slashes(request.path());
    const auto asset = allowed_asset_path(page_path);
    if (!asset) {
        return http::empty_answer(404);
    }
    // A second barrier behind allowed_asset_path, this time on the path as the platform parses it.
    const auto file_path = inside_web_dir(context.web_dir, *asset);
    if (!file_path) {
        return http::empty_answer(404);
    }
    std::error_code ec;
    auto file = platform::ReadOnlyFile::open(*file_path, ec);
    // The reason in ec is not told apart: any failure to open gives the same 404 as a refused
    // path.
    if (!file) {
        return http::empty_answer(404);
    }
    // The dereference relies on allowed_asset_path having returned this very string, which it does
    // only when asset_type_of finds a type for it.
    const auto type = *asset_type_of(*asset);
    const auto name = std::string_view(*asset).substr(asset->rfind('/') + 1);
    http::HeaderList headers;
    headers.emplace_back("Content-Type", type.content_type);
    headers.emplace_back("Content-Disposition", http::asset_disposition(type.disposition, name));
    return http::conditional_file_answer(std::move(*file), request, std::move(headers));
}

} // namespace caravell::sharing
