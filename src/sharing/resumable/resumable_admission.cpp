// Resumable uploads let in and stored under the quota: the decisions, with the form's words.
#include "sharing/resumable/resumable_admission.hpp"

#include "platform/entry_names.hpp"
#include "sharing/share_clock.hpp"
#include "sharing/uploads/bytes_in_use.hpp"
#include "sharing/uploads/publish.hpp"
#include "sharing/wording.hpp"
#include "store/accounting.hpp"
#include "store/changes.hpp"
#include "store/naming.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace caravell::sharing {
namespace {

/// The form upload's limits: a 413 refuses the upload for good, where a client would try a
/// 5xx again and again.
std::optional<UploadRefusal> check_limits(const ShareContext& context,
                                          const store::ResumableUpload& upload,
                                          std::int64_t in_use) {
    const auto max_upload_bytes = context.config.max_upload_bytes;
    if (store::exceeds_file_limit(max_upload_bytes, upload.length)) {
        return UploadRefusal{413, wording::too_large(upload.file_name, max_upload_bytes)};
    }
    if (store::exceeds_quota(in_use, config::storage_limit_bytes(context.config), upload.length)) {
        return UploadRefusal{413, wording::storage_full(upload.file_name)};
    }
    return std::nullopt;
}

/// The bytes the quota counts as taken for a new decision: stored files, the room unfinished
/// uploads hold, and what form uploads of this process are receiving.
std::int64_t in_use_with_forms(const ShareContext& context) {
    const auto receiving = std::max<std::int64_t>(context.quota_guard->receiving().load(), 0);
    return store::saturating_add(bytes_in_use(context), static_cast<std::uint64_t>(receiving));
}

/// Whether the store can hold the upload's file under its name as stored now.
bool storable_name(const store::ResumableUpload& upload) {
    const auto stored = store::stored_name(share_now().time_since_epoch().count(),
                                           store::clean_upload_name(upload.file_name));
    return upload.file_name.find('\0') == std::string::npos &&
           platform::system_keeps_name(stored) && platform::system_name_fits(stored);
}

/// Stores `data` in the upload's folder under a new stored name.
std::optional<UploadRefusal> publish(const ShareContext& context, platform::SpoolFile& data,
                                     const store::ResumableUpload& upload) {
    auto target = upload_target(context, upload.folder);
    if (!publish_upload(target, data, upload.file_name)) {
        return UploadRefusal{500, wording::upload_failed(upload.file_name)};
    }
    return std::nullopt;
}

} // namespace

std::optional<UploadRefusal> admit_upload(const ShareContext& context, const std::string& id,
                                          const store::ResumableUpload& upload) {
    if (auto refusal = check_limits(context, upload, in_use_with_forms(context))) {
        return refusal;
    }
    if (!storable_name(upload)) {
        return UploadRefusal{400, wording::upload_failed(upload.file_name)};
    }
    if (const auto failed = store::ResumableUploads(context.store_root).create(id, upload)) {
        return UploadRefusal{500, wording::upload_failed(upload.file_name)};
    }
    return std::nullopt;
}

std::optional<UploadRefusal> readmit_upload(const ShareContext& context, const std::string& id,
                                            const store::ResumableState& state) {
    const store::ResumableUploads uploads(context.store_root);
    const auto expected = state.upload.length - state.offset;
    if (store::exceeds_quota(in_use_with_forms(context),
                             config::storage_limit_bytes(context.config), expected)) {
        uploads.remove(id);
        return UploadRefusal{413, wording::storage_full(state.upload.file_name)};
    }
    if (const auto failed = uploads.mark_progress(id, share_now())) {
        return UploadRefusal{500, wording::upload_failed(state.upload.file_name)};
    }
    return std::nullopt;
}

std::optional<UploadRefusal> finish_upload(const ShareContext& context, const std::string& id,
                                           const store::ResumableUpload& upload) {
    // Taken first, so that the room it held no longer counts against itself.
    auto data = store::ResumableUploads(context.store_root).take_complete(id);
    if (auto refusal = check_limits(context, upload, bytes_in_use(context))) {
        return refusal;
    }
    return publish(context, data, upload);
}

} // namespace caravell::sharing
