// Folder creation and deletion, file deletion and the publication of uploads.
#include "store/changes.hpp"

#include "platform/entry_names.hpp"
#include "platform/path_text.hpp"
#include "platform/remove_file.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"

#include <algorithm>
#include <system_error>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

// Carries out changes inside the store root and reports each as a value. Names from the client are
// first cleaned or cut to their last part, then joined to the root or a resolved folder. Deletions
// pass the root's spool folder to the platform's remove call. Publishing tries one second after
// another until a name is free, keeping what it learns in the target for the request's next files.
bool is_regular_file_following_links(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

} // namespace

CreateFolderOutcome create_folder(const fs::path& root, std::string_view requested) {
    if (requested.empty()) {
        return {FolderCreation::empty_name, {}};
    }
    auto cleaned = clean_folder_name(requested);
    if (cleaned.empty()) {
        return {FolderCreation::invalid_name, {}};
    }
    // Before looking: on Windows "nul" would find the device and call it an existing folder.
    if (!platform::system_keeps_name(cleaned)) {
        return {FolderCreation::failed, {}};
    }
    const auto folder = root / platform::path_from_utf8(cleaned);
    std::error_code ec;
    // The link itself is examined, not what it points to, so a dangling link also counts as taken.
    if (fs::exists(fs::symlink_status(folder, ec))) {
        return {FolderCreation::already_exists, {}};
    }
    fs::create_directories(folder, ec);
    if (ec) {
        return {FolderCreation::failed, {}};
    }
    return {FolderCreation::created, std::move(cleaned)};
}

FolderDeletion delete_folder(const fs::path& root, std::string_view requested) {
    const auto name = last_path_name(requested);
    if (!name) {
        return FolderDeletion::not_found;
    }
    const auto folder = root / platform::path_from_utf8(*name);
    std::error_code ec;
    // This follows links, so a link to a folder gets past here and ends as failed at the last
    // step.
    if (!fs::is_directory(fs::status(folder, ec))) {
        return FolderDeletion::not_found;
    }
    // The entries are read into a list before the first removal, so deleting does not disturb the
    // walk. If listing fails, the removal below still decides the outcome.
    if (const auto entries = list_entries(folder)) {
        for (const auto& entry : *entries) {
            if (is_regular_file_following_links(entry.path)) {
                // A file that stays makes the folder's removal fail below.
                platform::remove_file(entry.path, spool_folder_of(root));
            }
        }
    }
    // Only an empty real directory may go; a link to one is not removed through it.
    if (fs::is_symlink(fs::symlink_status(folder, ec)) || !fs::remove(folder, ec) || ec) {
        return FolderDeletion::failed;
    }
    return FolderDeletion::deleted;
}

bool delete_file(const fs::path& root, std::string_view folder, std::string_view file_name) {
    const auto name = last_path_name(file_name);
    if (!name) {
        return false;
    }
    const auto path = resolve_target_folder(root, folder) / platform::path_from_utf8(*name);
    std::error_code ec;
    // Links are not followed here: a link to a folder is not a directory by this test and is
    // removed as a link.
    const auto status = fs::symlink_status(path, ec);
    if (ec || fs::is_directory(status)) {
        return false;
    }
    const auto failed = platform::remove_file(path, spool_folder_of(root));
    return !failed;
}

DeleteAllOutcome delete_all_files(const fs::path& root, std::string_view folder) {
    DeleteAllOutcome outcome;
    const auto entries = list_entries(resolve_target_folder(root, folder));
    if (!entries) {
        return outcome;
    }
    for (const auto& entry : *entries) {
        if (!is_regular_file_following_links(entry.path)) {
            continue;
        }
        // One failure does not stop the rest; its name is kept for the caller.
        if (const auto failed = platform::remove_file(entry.path, spool_folder_of(root))) {
            outcome.failed.push_back(entry.name);
        } else {
            ++outcome.deleted;
        }
    }
    return outcome;
}

std::optional<std::string> PublishTarget::publish(platform::SpoolFile& spool,
                                                  std::string_view cleaned, std::int64_t seconds) {
    if (seconds < 0) {
        return std::nullopt; // a clock before 1970 cannot name the file
    }
    // The seconds in front never make a name storable or not: one check serves every attempt.
    if (!platform::system_keeps_name(stored_name(seconds, cleaned))) {
        return std::nullopt;
    }
    // The window is counted from this upload's own second, not from the remembered one: for second
    // 100 it covers 100 to 1099.
    const std::int64_t window_end = seconds + stored_name_attempts;
    // An existing entry is kept, so an earlier file of the same name still sets where the search
    // starts. The reference stays valid because nothing else is added to the map during the loop.
    auto& next = next_second_.try_emplace(std::string(cleaned), seconds).first->second;
    // The later of the two starts wins. If 100 was just used, a second file at 100 starts at 101;
    // once the clock reads 105, it starts at 105.
    for (auto second = std::max(seconds, next); second < window_end; ++second) {
        auto name = stored_name(second, cleaned);
        if (known_taken(name)) {
            continue;
        }
        const auto ec = spool.publish(folder_ / platform::path_from_utf8(name));
        if (!ec) {
            next = second + 1;
            taken_.insert(name);
            return name;
        }
        // Only a taken name is worth another second. Any other error would likely meet the next
        // name too, so the upload ends here.
        if (ec != std::errc::file_exists) {
            return std::nullopt;
        }
        if (!listed_) {
            learn_taken_names();
        }
        // Recorded even after the listing, which may have failed or been read before this file
        // appeared.
        taken_.insert(std::move(name));
    }
    return std::nullopt;
}

bool PublishTarget::known_taken(const std::string& name) const {
    return taken_.find(name) != taken_.end();
}

void PublishTarget::learn_taken_names() {
    // Set before the listing is tried, so a folder that cannot be listed is not listed again for
    // each collision; names are then learnt one at a time.
    listed_ = true;
    for (auto& entry : list_entries(folder_).value_or(std::vector<Entry>{})) {
        taken_.insert(std::move(entry.name));
    }
}

} // namespace caravell::store
