// Previews and downloads of stored files, with the headers their names and types call for.
#include "sharing/browse/stored_file.hpp"

#include "http/fields/content_disposition.hpp"
#include "http/files/file_answer.hpp"
#include "http/files/types_by_extension.hpp"
#include "platform/path_text.hpp"
#include "store/naming.hpp"
#include "text/ascii.hpp"

namespace caravell::sharing {
namespace {

/// Media types that a browser renders as a document able to run script: HTML and every XML
/// type (XHTML and SVG among them), in any letter case, since media types ignore case.
bool can_run_script(std::string_view media_type) {
    const auto type = text::ascii_lower(media_type);
    const auto slash = type.find('/');
    const auto subtype = slash == std::string::npos ? std::string_view(type)
                                                    : std::string_view(type).substr(slash + 1);
    return type == "text/html" || subtype == "xml" || subtype.ends_with("+xml");
}

http::HeaderList preview_headers(std::string_view name) {
    const auto type = http::mime_type_for_extension(http::file_name_extension(name));
    // Anyone may upload what someone else previews: the browser must neither guess a more
    // dangerous type nor let an uploaded document script the sharing page's origin.
    // The name lets a preview opened in a tab of its own be saved under the file's name.
    http::HeaderList headers{
        {"Content-Type", std::string(type)},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Disposition", http::preview_disposition(store::original_name_of(name))}};
    if (can_run_script(type)) {
        headers.emplace_back("Content-Security-Policy", "sandbox");
    }
    return headers;
}

http::HeaderList download_headers(std::string_view name) {
    return {{"Content-Type", "application/octet-stream"},
            {"Content-Disposition", http::download_disposition(store::original_name_of(name))}};
}

/// The stored file that a "preview" or "download" value names inside the requested folder,
/// with the headers made for its name: whole, or the part a Range asks for, so players can seek
/// and cut downloads resume; 404 when no readable file is there.
http::Answer stored_file_answer(const ShareContext& context, const http::Request& request,
                                const http::QueryMap& query, std::string_view name_value,
                                http::HeaderList (*headers_for)(std::string_view name)) {
    const auto name = store::last_path_name(name_value);
    if (!name) {
        return http::empty_answer(404);
    }
    const auto folder =
        store::resolve_target_folder(context.store_root, http::query_value(query, "folder"));
    std::error_code ec;
    auto file = platform::ReadOnlyFile::open(folder / platform::path_from_utf8(*name), ec);
    if (!file) {
        return http::empty_answer(404);
    }
    return http::ranged_file_answer(std::move(*file), request, headers_for(*name));
}

} // namespace

http::Answer preview_answer(const ShareContext& context, const http::Request& request,
                            const http::QueryMap& query) {
    return stored_file_answer(context, request, query, http::query_value(query, "preview"),
                              preview_headers);
}

http::Answer download_answer(const ShareContext& context, const http::Request& request,
                             const http::QueryMap& query) {
    return stored_file_answer(context, request, query, http::query_value(query, "download"),
                              download_headers);
}

} // namespace caravell::sharing
