// The sharing server's words that people and callers read: refusals and errors of its answers.
// They are fixed: the sharing page, scripts and other clients match them byte for byte, so a
// fix of their grammar breaks callers. Do not reword.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace caravell::sharing::wording {

inline constexpr std::string_view no_files_uploaded = "No files uploaded";
inline constexpr std::string_view folder_name_empty = "Folder name cannot be empty";
inline constexpr std::string_view folder_name_invalid = "Invalid folder name";
inline constexpr std::string_view folder_exists = "Folder already exists";
inline constexpr std::string_view folder_not_created = "Failed to create folder";
inline constexpr std::string_view folder_not_found = "Folder not found";
inline constexpr std::string_view folder_not_deleted = "Failed to delete folder";
inline constexpr std::string_view file_not_found = "File not found";
inline constexpr std::string_view cross_origin_refused = "Cross-origin request refused";
inline constexpr std::string_view page_missing = "Index not found";
inline constexpr std::string_view discard_only_here =
    "Only the computer Caravell runs on can discard unfinished uploads";

/// The file `name` is over the per-file limit `max_upload_bytes`.
std::string too_large(std::string_view name, std::int64_t max_upload_bytes);

/// The quota has no room for the file `name`.
std::string storage_full(std::string_view name);

/// The file `name` could not be stored.
std::string upload_failed(std::string_view name);

/// The file `name` was not stored because another program kept the store's quota lock: a
/// moment later it may be.
std::string storage_busy(std::string_view name);

} // namespace caravell::sharing::wording
