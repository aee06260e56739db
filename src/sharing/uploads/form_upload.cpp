// The upload of a POST /api form: each file checked and stored, and the report of the outcome.
#include "sharing/uploads/form_upload.hpp"

#include "json/writer.hpp"
#include "sharing/uploads/bytes_in_use.hpp"
#include "sharing/uploads/publish.hpp"
#include "sharing/wording.hpp"
#include "store/accounting.hpp"

#include <vector>

namespace caravell::sharing {
namespace {

/// The upload answer: the records already written into `writer`'s open "success" array, then
/// `errors`.
std::string upload_report(json::Writer& writer, const std::vector<std::string>& errors) {
    writer.end_array().key("errors").begin_array();
    for (const auto& error : errors) {
        writer.value(error);
    }
    return writer.end_array().end_object().take();
}

} // namespace

std::string upload_answer(const ShareContext& context, ChangeForm& form,
                          const UploadLimits& limits) {
    json::Writer writer;
    writer.begin_record().key("success").begin_array();
    std::vector<std::string> errors;
    if (form.files.empty()) {
        errors.emplace_back(wording::no_files_uploaded);
    } else {
        auto target = upload_target(context, form.folder);
        // Measured afresh: other requests may have stored files since the form began.
        auto total = bytes_in_use(context);
        for (auto& file : form.files) {
            if (store::exceeds_file_limit(limits.max_upload_bytes, file.size)) {
                errors.push_back(wording::too_large(file.name, limits.max_upload_bytes));
                continue;
            }
            // Checked again here, not only while the file arrived: then the store's total was
            // the one taken when the form began, and files stored since count now.
            if (file.refused_for_room ||
                store::exceeds_quota(total, limits.storage_limit_bytes, file.size)) {
                errors.push_back(wording::storage_full(file.name));
                continue;
            }
            const auto stored =
                file.spool ? publish_upload(target, *file.spool, file.name) : std::nullopt;
            if (!stored) {
                errors.push_back(wording::upload_failed(file.name));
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

std::string busy_upload_answer(const ChangeForm& form) {
    json::Writer writer;
    writer.begin_record().key("success").begin_array();
    std::vector<std::string> errors;
    for (const auto& file : form.files) {
        errors.push_back(wording::storage_busy(file.name));
    }
    if (errors.empty()) {
        errors.emplace_back(wording::no_files_uploaded);
    }
    return upload_report(writer, errors);
}

} // namespace caravell::sharing
