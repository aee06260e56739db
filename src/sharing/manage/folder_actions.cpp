// The folder and delete actions: the store's changes, worded.
#include "sharing/manage/folder_actions.hpp"

#include "json/writer.hpp"
#include "sharing/wording.hpp"
#include "store/changes.hpp"

namespace caravell::sharing {

// Each store result maps to one failure wording. The switch has no default, so a compiler that
// checks enum switches can point out a newly added result here.
std::string create_folder_answer(const ShareContext& context, const ChangeForm& form) {
    auto outcome = store::create_folder(context.store_root, form.folder_name);
    switch (outcome.result) {
    case store::FolderCreation::created:
        // The name comes from the outcome, not the form, because the store may have cleaned it;
        // the client learns what the folder is really called.
        return json::Writer()
            .begin_sorted_object()
            .member("folder_name", outcome.folder_name)
            .member("success", true)
            .end_object()
            .take();
    case store::FolderCreation::empty_name:
        return json::failure_object(wording::folder_name_empty);
    case store::FolderCreation::invalid_name:
        return json::failure_object(wording::folder_name_invalid);
    case store::FolderCreation::already_exists:
        return json::failure_object(wording::folder_exists);
    case store::FolderCreation::failed:
        // Leaves the switch for the shared failure below, which also answers a value outside the
        // named results, so every path returns a string.
        break;
    }
    return json::failure_object(wording::folder_not_created);
}

std::string delete_folder_answer(const ShareContext& context, const ChangeForm& form) {
    switch (store::delete_folder(context.store_root, form.folder_name)) {
    case store::FolderDeletion::deleted:
        return json::success_object();
    case store::FolderDeletion::not_found:
        return json::failure_object(wording::folder_not_found);
    case store::FolderDeletion::failed:
        break;
    }
    return json::failure_object(wording::folder_not_deleted);
}

std::string delete_file_answer(const ShareContext& context, const ChangeForm& form) {
    // The store reports only yes or no here, so every reason for a failed delete is worded as a
    // missing file.
    if (!store::delete_file(context.store_root, form.folder, form.filename)) {
        return json::failure_object(wording::file_not_found);
    }
    return json::success_object();
}

std::string delete_all_answer(const ShareContext& context, const ChangeForm& form) {
    const auto outcome = store::delete_all_files(context.store_root, form.folder);
    json::Writer writer;
    // The array stays open while the loop adds names; it must be closed before "success" is
    // written. With nothing failed, "errors" is an empty array.
    writer.begin_sorted_object().member("deleted", outcome.deleted).key("errors").begin_array();
    for (const auto& name : outcome.failed) {
        writer.value(name);
    }
    // Success is reported even when some files stayed, so a caller must read "errors" to learn of
    // a partial result.
    return writer.end_array().member("success", true).end_object().take();
}

} // namespace caravell::sharing
