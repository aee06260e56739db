// The folder and delete actions of a POST /api form, each answered in its own JSON words.
#pragma once

#include "sharing/share_context.hpp"
#include "sharing/uploads/change_form.hpp"

#include <string>

namespace caravell::sharing {

/// "create_folder": the folder `clean_folder_name(folder_name)` in the store root;
/// {"folder_name":NAME,"success":true}, or a failure ("Folder name cannot be empty", "Invalid
/// folder name", "Folder already exists", "Failed to create folder").
std::string create_folder_answer(const ShareContext& context, const ChangeForm& form);

/// "delete_folder": the folder `folder_name` with its files; {"success":true}, or "Folder not
/// found", "Failed to delete folder".
std::string delete_folder_answer(const ShareContext& context, const ChangeForm& form);

/// "delete": the file `filename` of the folder `folder`; {"success":true} or "File not found".
std::string delete_file_answer(const ShareContext& context, const ChangeForm& form);

/// "delete_all": every file of the folder `folder`; {"deleted":N,"errors":[names that stayed],
/// "success":true}.
std::string delete_all_answer(const ShareContext& context, const ChangeForm& form);

} // namespace caravell::sharing
