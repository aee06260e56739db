// The changes a client may make to the store: folders created and deleted, files deleted and
// uploads published. Each gives its outcome as a value; the caller words it.
#pragma once

#include "platform/spool_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace caravell::store {

enum class FolderCreation { created, empty_name, invalid_name, already_exists, failed };

struct CreateFolderOutcome {
    FolderCreation result = FolderCreation::failed;
    /// The name the folder was created under (`clean_folder_name` of the request).
    std::string folder_name;
};

/// Creates the folder `clean_folder_name(requested)` directly inside `root`. An empty request,
/// a name that cleans to nothing, and a name already taken by any entry (even a dangling link)
/// are refused without touching the disk.
CreateFolderOutcome create_folder(const std::filesystem::path& root, std::string_view requested);

enum class FolderDeletion { deleted, not_found, failed };

/// Deletes the folder `last_path_name(requested)` of `root` with the files directly inside
/// it. A folder that is a symbolic link, or that still holds anything once its files are gone
/// (a subfolder, a file that could not be removed), stays and gives `failed`.
FolderDeletion delete_folder(const std::filesystem::path& root, std::string_view requested);

/// Deletes the file (or link) `last_path_name(file_name)` in the folder that `folder` resolves
/// to. False when there is no such entry, it is a folder, or it cannot be removed.
bool delete_file(const std::filesystem::path& root, std::string_view folder,
                 std::string_view file_name);

struct DeleteAllOutcome {
    std::int64_t deleted = 0;
    /// Names of the files that could not be removed.
    std::vector<std::string> failed;
};

/// Deletes every regular file (following links) directly inside the folder that `folder`
/// resolves to; subfolders stay. A folder that cannot be listed deletes nothing.
DeleteAllOutcome delete_all_files(const std::filesystem::path& root, std::string_view folder);

/// How many seconds after the upload's own a stored name may carry when earlier ones are taken.
inline constexpr int stored_name_attempts = 1000;

/// Where the uploads of one request go: a folder of the store, and what the request has
/// learnt of the names taken in it. The folder is listed once, at the first name found taken,
/// so a request of thousands of uploads of one name costs one listing and one link each, not
/// a thousand failed links each.
class PublishTarget {
public:
    explicit PublishTarget(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const noexcept { return folder_; }

    /// Stores the complete `spool` as `stored_name(s, cleaned)` for the first second `s` from
    /// `seconds` on (at most `stored_name_attempts` of them) whose name is free, so no stored
    /// file is ever replaced. Gives the stored name; nothing when `seconds` lies before 1970,
    /// the name cannot be held by the file system, or every name in the window is taken.
    std::optional<std::string> publish(platform::SpoolFile& spool, std::string_view cleaned,
                                       std::int64_t seconds);

private:
    bool known_taken(const std::string& name) const;
    void learn_taken_names();

    std::filesystem::path folder_;
    bool listed_ = false;
    std::unordered_set<std::string> taken_;
    /// Per cleaned name, the first second not known to be taken.
    std::unordered_map<std::string, std::int64_t> next_second_;
};

} // namespace caravell::store
