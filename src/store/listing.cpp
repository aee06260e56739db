// Directory listing in the store's terms.
#include "store/listing.hpp"

#include "platform/directory.hpp"
#include "store/naming.hpp"

#include <algorithm>

namespace caravell::store {

std::optional<std::vector<Entry>> list_entries(const std::filesystem::path& dir) {
    auto found = platform::list_directory(dir);
    // A directory that cannot be listed stays distinct from an empty one, which yields an empty
    // vector.
    if (!found) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    entries.reserve(found->size());
    for (auto& item : *found) {
        Entry entry;
        // The name has to be read before the next line moves the path out of `item`.
        entry.name = file_name_text(item.path);
        entry.path = std::move(item.path);
        entry.size = item.size;
        entry.modified_seconds = item.modified_seconds;
        entry.is_link = item.is_link;
        entry.is_plain_file = !item.is_directory && !item.is_link;
        // A link to a folder therefore has `is_link` and `is_folder` set but not `is_plain_file`.
        entry.is_folder = item.leads_to_directory;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::int64_t shown_modified_seconds(const Entry& entry) noexcept {
    return std::max<std::int64_t>(entry.modified_seconds, 0);
}

} // namespace caravell::store
