// The folder and file lists, as compact JSON.
#include "sharing/browse/listings.hpp"

#include "json/writer.hpp"
#include "platform/local_time.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace caravell::sharing {
namespace {

/// Bytes reserved per listed entry before writing, so a long list grows its text once.
constexpr std::size_t json_bytes_per_entry = 160;

} // namespace

// Totals come from the store index while names and dates come from a fresh listing of the root, so
// each record joins two sources by the entry's path.
http::Answer folder_list(const ShareContext& context) {
    std::error_code ignored;
    std::filesystem::create_directories(context.store_root, ignored);
    struct Folder {
        std::string sort_key;
        // Points into `entries`, which must stay alive and unchanged until the JSON is written;
        // sorting moves these records but not what they point to.
        const store::Entry* entry;
        store::FolderTotals totals;
    };
    // A root that cannot be listed falls back to no entries, so the answer is "[]" and not an
    // error.
    const auto entries =
        store::list_entries(context.store_root).value_or(std::vector<store::Entry>{});
    std::vector<Folder> folders;
    for (const auto& entry : entries) {
        if (!entry.is_folder) {
            continue;
        }
        // Lower-cases each name once here, not on every comparison of the sort.
        folders.push_back(
            {text::to_lower(entry.name), &entry, context.store_index->folder_totals(entry.path)});
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.sort_key < b.sort_key; });
    // The 2 is for the array's brackets: ten folders reserve 1602 bytes, none reserves just "[]".
    json::Writer writer(folders.size() * json_bytes_per_entry + 2);
    writer.begin_array();
    for (const auto& folder : folders) {
        writer.begin_record()
            .member("name", folder.entry->name)
            .member("file_count", folder.totals.file_count)
            .member("size", folder.totals.size)
            .member("created", store::shown_modified_seconds(*folder.entry))
            .end_object();
    }
    return http::json_answer(writer.end_array().take());
}

http::Answer file_list(const ShareContext& context, const http::QueryMap& query) {
    const auto folder_value = http::query_value(query, "folder");
    const auto folder = store::resolve_target_folder(context.store_root, folder_value);
    // Each record repeats this name; it is empty when the query's value yields no last path name.
    const auto folder_name = store::last_path_name(folder_value).value_or("");
    // Unlike `folder_list`, nothing is created here; a folder that cannot be listed gives an empty
    // array.
    auto entries = store::list_entries(folder).value_or(std::vector<store::Entry>{});
    std::erase_if(entries, [](const store::Entry& e) { return !e.is_plain_file; });
    // Sorts by the same seconds that are sent as "date", so the order matches what the client
    // sees; files with equal seconds keep their listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return store::shown_modified_seconds(a) > store::shown_modified_seconds(b);
    });
    json::Writer writer(entries.size() * json_bytes_per_entry + 2);
    writer.begin_array();
    for (const auto& entry : entries) {
        writer.begin_record()
            .member("name", entry.name)
            .member("original_name", store::original_name_of(entry.name))
            .member("size", entry.size)
            .member("date", store::shown_modified_seconds(entry))
            .member("date_formatted",
                    platform::format_local_time(store::shown_modified_seconds(entry)))
            .member("folder", folder_name)
            .end_object();
    }
    return http::json_answer(writer.end_array().take());
}

} // namespace caravell::sharing
