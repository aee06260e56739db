// The changes a client may make to the store: folders created and deleted, files deleted and
// uploads published. Each gives its outcome as a value; the caller words it.
#pragma once

#include "platform/spool_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

/// How many later seconds a publication tries when its stored name is taken.
inline constexpr int stored_name_attempts = 1000;

/// Stores the complete `spool` as `stored_name(seconds, cleaned)` in `folder`, moving on to
/// the next second while that name is taken, so no stored file is ever replaced. Gives the
/// stored name; nothing when `seconds` lies before 1970, the name cannot be held by the file
/// system, or every attempt found the name taken.
std::optional<std::string> publish_upload(platform::SpoolFile& spool,
                                          const std::filesystem::path& folder,
                                          std::string_view cleaned, std::int64_t seconds);

} // namespace caravell::store
