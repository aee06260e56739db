/*
 * Turns one folder's listing into a streamed zip answer. The listing is filtered and sorted in
 * place, then a parallel list of wanted names is built from it, made distinct and joined back to
 * the file paths by index. The sort therefore settles both the member order and which file keeps a
 * contested name, and nothing may reorder the entries after it.
 */
#include "sharing/folder_zip.hpp"

#include "http/content_disposition.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"
#include "zip/entry_names.hpp"
#include "zip/zip_stream.hpp"

#include <algorithm>

namespace caravell::sharing {

http::Answer folder_zip_answer(const ShareContext& context, std::string_view folder_value) {
    const auto folder_name = store::last_path_name(folder_value);
    const auto folder = store::resolve_target_folder(context.upload_dir, folder_value);
    auto entries = store::list_entries(folder);
    if (!entries) {
        return http::empty_answer(404);
    }
    std::erase_if(*entries, [](const store::Entry& e) { return !e.is_plain_file; });
    // Oldest first, so the first upload of a name keeps it and later ones are numbered.
    std::stable_sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
        // The name breaks ties: files stored within the same second would otherwise keep the
        // listing's order, and their numbering could follow it.
        return a.modified_seconds != b.modified_seconds ? a.modified_seconds < b.modified_seconds
                                                        : a.name < b.name;
    });
    std::vector<std::string> wanted;
    wanted.reserve(entries->size());
    for (const auto& entry : *entries) {
        auto original = store::original_name_of(entry.name);
        // When no original name comes back, the stored name is used, so the wanted name is not
        // blank.
        wanted.push_back(original.empty() ? entry.name : std::move(original));
    }
    const auto names = zip::distinct_entry_names(wanted);
    std::vector<zip::Entry> members;
    members.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
        members.push_back({(*entries)[i].path, names[i]});
    }
    http::Answer answer;
    answer.add_header("Content-Type", "application/zip");
    answer.add_header("Content-Disposition",
                      http::download_disposition(folder_name.value_or("uploads") + ".zip"));
    answer.stream = zip::zip_stream(std::move(members));
    return answer;
}

} // namespace caravell::sharing
