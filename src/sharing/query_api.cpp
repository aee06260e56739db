// The read-only operations of the sharing API.
#include "sharing/query_api.hpp"

#include "http/content_disposition.hpp"
#include "http/file_answer.hpp"
#include "http/mime_types.hpp"
#include "http/query.hpp"
#include "json/writer.hpp"
#include "platform/local_time.hpp"
#include "sharing/addresses_api.hpp"
#include "sharing/bytes_in_use.hpp"
#include "sharing/expiry.hpp"
#include "sharing/folder_zip.hpp"
#include "sharing/host_guard.hpp"
#include "sharing/page.hpp"
#include "store/accounting.hpp"
#include "store/labels.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace caravell::sharing {
namespace {

/// Bytes reserved per listed entry before writing, so a long list grows its text once.
constexpr std::size_t json_bytes_per_entry = 160;

std::string_view value_of(const http::QueryMap& query, std::string_view key) {
    const auto it = query.find(key);
    return it == query.end() ? std::string_view{} : std::string_view(it->second);
}

http::Answer folder_list(const ShareContext& context) {
    std::error_code ignored;
    std::filesystem::create_directories(context.upload_dir, ignored);
    struct Folder {
        std::string sort_key;
        const store::Entry* entry;
        store::FolderTotals totals;
    };
    const auto entries =
        store::list_entries(context.upload_dir).value_or(std::vector<store::Entry>{});
    std::vector<Folder> folders;
    for (const auto& entry : entries) {
        if (!entry.is_folder) {
            continue;
        }
        folders.push_back(
            {text::to_lower(entry.name), &entry, context.store_index->folder_totals(entry.path)});
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.sort_key < b.sort_key; });
    json::Writer writer(folders.size() * json_bytes_per_entry + 2);
    writer.begin_array();
    for (const auto& folder : folders) {
        writer.begin_record()
            .member("name", folder.entry->name)
            .member("file_count", folder.totals.file_count)
            .member("size", folder.totals.size)
            .member("created", folder.entry->modified_seconds)
            .end_object();
    }
    return http::json_answer(writer.end_array().take());
}

http::Answer file_list(const ShareContext& context, const http::QueryMap& query) {
    const auto folder_value = value_of(query, "folder");
    const auto folder = store::resolve_target_folder(context.upload_dir, folder_value);
    const auto folder_name = store::last_path_name(folder_value).value_or("");
    auto entries = store::list_entries(folder).value_or(std::vector<store::Entry>{});
    std::erase_if(entries, [](const store::Entry& e) { return !e.is_plain_file; });
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.modified_seconds > b.modified_seconds;
    });
    json::Writer writer(entries.size() * json_bytes_per_entry + 2);
    writer.begin_array();
    for (const auto& entry : entries) {
        writer.begin_record()
            .member("name", entry.name)
            .member("original_name", store::original_name_of(entry.name))
            .member("size", entry.size)
            .member("date", entry.modified_seconds)
            .member("date_formatted", platform::format_local_time(entry.modified_seconds))
            .member("folder", folder_name)
            .end_object();
    }
    return http::json_answer(writer.end_array().take());
}

/// The storage figures, and "reserved": the room that uploads still arriving hold against the
/// quota beyond the stored files (unfinished resumable uploads, forms being received), which
/// no other upload can take meanwhile.
http::Answer storage_report(const ShareContext& context) {
    const auto figures = store::storage_figures(context.store_index->total_size(),
                                                config::storage_limit_bytes(context.config));
    const auto receiving = std::max<std::int64_t>(context.quota_guard->receiving().load(), 0);
    const auto reserved = store::saturating_add(room_held_for_uploads(context),
                                                static_cast<std::uint64_t>(receiving));
    return http::json_answer(json::Writer()
                                 .begin_record()
                                 .member("used", figures.used)
                                 .member("total", figures.total)
                                 .member("available", figures.available)
                                 .member("percentage", figures.percentage)
                                 .member("reserved", reserved)
                                 .end_object()
                                 .take());
}

http::Answer upload_limits(const ShareContext& context) {
    const auto limit = context.config.max_upload_bytes;
    const auto formatted = store::format_bytes(limit);
    json::Writer writer;
    writer.begin_record();
    for (const auto* key : {"upload_max_filesize", "post_max_size"}) {
        writer.key(key)
            .begin_record()
            .member("raw", formatted)
            .member("bytes", limit)
            .member("formatted", formatted)
            .end_object();
    }
    writer.key("memory_limit")
        .begin_record()
        .member("raw", "n/a")
        .member("bytes", 0)
        .member("formatted", "n/a")
        .end_object();
    writer.key("effective")
        .begin_record()
        .member("bytes", limit)
        .member("formatted", formatted)
        .end_object();
    return http::json_answer(writer.end_object().take());
}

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
    const auto folder = store::resolve_target_folder(context.upload_dir, value_of(query, "folder"));
    std::error_code ec;
    auto file = platform::ReadOnlyFile::open(folder / store::path_from_utf8(*name), ec);
    if (!file) {
        return http::empty_answer(404);
    }
    return http::ranged_file_answer(std::move(*file), request, headers_for(*name));
}

} // namespace

http::Answer handle_api_get(const ShareContext& context, const http::Request& request) {
    sweep_expired_files(context);
    const auto query = http::parse_query(request.query());
    const auto action = value_of(query, "action");
    if (action == "folders") {
        return folder_list(context);
    }
    if (action == "storage") {
        return storage_report(context);
    }
    if (action == "list") {
        return file_list(context, query);
    }
    if (action == "upload_limits") {
        return upload_limits(context);
    }
    if (action == "addresses") {
        return addresses_answer(context);
    }
    if (action == "zip") {
        // Any page could otherwise make a visitor's browser build zips of the whole store.
        if (is_cross_site_fetch(request)) {
            return cross_origin_refusal();
        }
        return folder_zip_answer(context, value_of(query, "folder"));
    }
    if (const auto it = query.find("preview"); it != query.end()) {
        return stored_file_answer(context, request, query, it->second, preview_headers);
    }
    if (const auto it = query.find("download"); it != query.end()) {
        return stored_file_answer(context, request, query, it->second, download_headers);
    }
    return serve_page(context);
}

} // namespace caravell::sharing
