// POST /api: the form front, and each change's outcome in the words and JSON of the answer.
#include "sharing/change_api.hpp"

#include "config/config.hpp"
#include "http/multipart_body.hpp"
#include "json/writer.hpp"
#include "sharing/bytes_in_use.hpp"
#include "sharing/change_form.hpp"
#include "sharing/expiry.hpp"
#include "sharing/file_work.hpp"
#include "sharing/host_guard.hpp"
#include "sharing/share_clock.hpp"
#include "sharing/upload_errors.hpp"
#include "store/accounting.hpp"
#include "store/changes.hpp"
#include "store/naming.hpp"

#include <chrono>
#include <optional>
#include <vector>

namespace caravell::sharing {
namespace {

namespace fs = std::filesystem;
using http::Answer;

/// The upload answer: the records already written into `writer`'s open "success" array, then
/// `errors`.
std::string upload_report(json::Writer& writer, const std::vector<std::string>& errors) {
    writer.end_array().key("errors").begin_array();
    for (const auto& error : errors) {
        writer.value(error);
    }
    return writer.end_array().end_object().take();
}

/// Decides and publishes the files of an upload form; runs alone (see QuotaGuard), so the
/// quota test sees every file published before it, from any request.
std::string upload(const ShareContext& context, ChangeForm& form, const UploadLimits& limits) {
    json::Writer writer;
    writer.begin_record().key("success").begin_array();
    std::vector<std::string> errors;
    if (form.files.empty()) {
        errors.emplace_back("No files uploaded");
    } else {
        const auto target = store::resolve_target_folder(context.upload_dir, form.folder);
        if (target != context.upload_dir) {
            std::error_code ignored;
            fs::create_directories(target, ignored);
        }
        // Measured afresh: other requests may have stored files since the form began.
        auto total = bytes_in_use(context);
        store::PublishTarget publish_target(target);
        for (auto& file : form.files) {
            if (store::exceeds_file_limit(limits.max_upload_bytes, file.size)) {
                errors.push_back(too_large_error(file.name, limits.max_upload_bytes));
                continue;
            }
            // Checked again here, not only while the file arrived: then the store's total was
            // the one taken when the form began, and files stored since count now.
            if (file.refused_for_room ||
                store::exceeds_quota(total, limits.storage_limit_bytes, file.size)) {
                errors.push_back(storage_full_error(file.name));
                continue;
            }
            const auto now = share_now().time_since_epoch();
            // No file system can hold a name with a NUL in it; the store's naming rules would
            // quietly turn it into "file" instead, so it fails here as its write would.
            const bool nameable = file.name.find('\0') == std::string::npos;
            const auto stored =
                file.spool && nameable
                    ? publish_target.publish(*file.spool, store::clean_upload_name(file.name),
                                             now.count())
                    : std::nullopt;
            if (!stored) {
                errors.push_back(failed_upload_error(file.name));
                continue;
            }
            total = store::saturating_add(total, file.size);
            writer.begin_record()
                .member("name", file.name)
                .member("unique_name", *stored)
                .member("size", file.size)
                .end_object();
        }
    }
    return upload_report(writer, errors);
}

/// The answer to an upload whose files could not be decided: another process kept the quota's
/// lock.
std::string busy_upload_report(const ChangeForm& form) {
    json::Writer writer;
    writer.begin_record().key("success").begin_array();
    std::vector<std::string> errors;
    for (const auto& file : form.files) {
        errors.push_back(storage_busy_error(file.name));
    }
    if (errors.empty()) {
        errors.emplace_back("No files uploaded");
    }
    return upload_report(writer, errors);
}

std::string create_folder(const ShareContext& context, const ChangeForm& form) {
    auto outcome = store::create_folder(context.upload_dir, form.folder_name);
    switch (outcome.result) {
    case store::FolderCreation::created:
        return json::Writer()
            .begin_sorted_object()
            .member("folder_name", outcome.folder_name)
            .member("success", true)
            .end_object()
            .take();
    case store::FolderCreation::empty_name:
        return json::failure_object("Folder name cannot be empty");
    case store::FolderCreation::invalid_name:
        return json::failure_object("Invalid folder name");
    case store::FolderCreation::already_exists:
        return json::failure_object("Folder already exists");
    case store::FolderCreation::failed:
        break;
    }
    return json::failure_object("Failed to create folder");
}

std::string delete_folder(const ShareContext& context, const ChangeForm& form) {
    switch (store::delete_folder(context.upload_dir, form.folder_name)) {
    case store::FolderDeletion::deleted:
        return json::success_object();
    case store::FolderDeletion::not_found:
        return json::failure_object("Folder not found");
    case store::FolderDeletion::failed:
        break;
    }
    return json::failure_object("Failed to delete folder");
}

std::string delete_file(const ShareContext& context, const ChangeForm& form) {
    if (!store::delete_file(context.upload_dir, form.folder, form.filename)) {
        return json::failure_object("File not found");
    }
    return json::success_object();
}

std::string delete_all(const ShareContext& context, const ChangeForm& form) {
    const auto outcome = store::delete_all_files(context.upload_dir, form.folder);
    json::Writer writer;
    writer.begin_sorted_object().member("deleted", outcome.deleted).key("errors").begin_array();
    for (const auto& name : outcome.failed) {
        writer.value(name);
    }
    return writer.end_array().member("success", true).end_object().take();
}

/// Runs the named folder or delete action; nothing when the form names none (an upload).
std::optional<std::string> run_named_action(const ShareContext& context, const ChangeForm& form) {
    if (form.action == "create_folder") {
        return create_folder(context, form);
    }
    if (form.action == "delete_folder") {
        return delete_folder(context, form);
    }
    if (form.action == "delete") {
        return delete_file(context, form);
    }
    if (form.action == "delete_all") {
        return delete_all(context, form);
    }
    return std::nullopt;
}

} // namespace

fs::path spool_dir_of(const ShareContext& context) {
    return store::spool_folder_of(context.upload_dir);
}

asio::awaitable<Answer> handle_api_post(std::shared_ptr<const ShareContext> context,
                                        http::Request& request) {
    if (is_cross_origin(request)) {
        co_return cross_origin_refusal();
    }
    const auto used = co_await on_file_work(context->file_work, [&context] {
        sweep_expired_files(*context);
        std::error_code ignored;
        fs::create_directories(context->upload_dir, ignored);
        return bytes_in_use(*context);
    });
    const UploadLimits limits{context->config.max_upload_bytes,
                              config::storage_limit_bytes(context->config), used};
    ReservedBytes reserved(context->quota_guard->receiving());
    ChangeFormCollector collector(limits, spool_dir_of(*context), reserved,
                                  request.content_length());
    if (co_await http::read_multipart_body(request, collector)) {
        // The client is gone or stalled: nothing is stored and no answer is owed.
        co_return http::empty_answer(400);
    }
    auto& form = collector.form;
    if (auto answer = co_await on_file_work(
            context->file_work, [&context, &form] { return run_named_action(*context, form); })) {
        co_return http::json_answer(std::move(*answer));
    }
    auto report = co_await context->quota_guard->exclusive(
        [&context, &form, &limits] { return upload(*context, form, limits); });
    co_return http::json_answer(report ? std::move(*report) : busy_upload_report(form));
}

} // namespace caravell::sharing
