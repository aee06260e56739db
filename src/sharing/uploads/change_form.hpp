// The form of a POST /api: its text fields, and its files spooled to disk as they arrive.
#pragma once

#include "http/bodies/multipart.hpp"
#include "http/server/request.hpp"
#include "platform/spool_file.hpp"
#include "sharing/share_context.hpp"
#include "sharing/uploads/quota_guard.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace caravell::sharing {

/// The numbers an upload is checked against, taken once before the form is read.
struct UploadLimits {
    std::int64_t max_upload_bytes = -1;
    std::int64_t storage_limit_bytes = 0;
    std::int64_t store_total = 0;
};

/// One received file: its name as sent (repaired to UTF-8), its size, and its bytes on disk
/// unless they were not kept (refused while arriving, or a write failed).
struct FilePart {
    std::string name;
    std::uint64_t size = 0;
    std::optional<platform::SpoolFile> spool;
    /// It arrived when the quota had no room left for it: its bytes were dropped at once.
    bool refused_for_room = false;
};

/// The fields of one POST /api form. Text fields are trimmed of Unicode White_Space; "folder"
/// is reduced to its last path name.
struct ChangeForm {
    std::string action;
    std::string folder;
    std::string folder_name;
    std::string filename;
    /// Non-empty file parts ("files[]" or "files") that arrived whole, in form order.
    std::vector<FilePart> files;
};

/// Builds a ChangeForm from the multipart reader's events, spooling file data into
/// `spool_dir` as it arrives. A file whose outcome is already known while it arrives is counted
/// but not kept: over the per-file limit, or past the room the quota leaves once the store's
/// total, the files kept earlier in this form and the bytes other uploads of the process are
/// receiving are counted. So the spool never holds more than that room plus one write.
///
/// Room is reserved as the bytes arrive; when the body's length is known, a file first tries
/// to reserve all that can still come, so that uploads arriving side by side do not each take
/// a slice of the last room and all fail: the ones that got room whole finish.
class ChangeFormCollector final : public http::MultipartHandler {
public:
    ChangeFormCollector(const UploadLimits& limits, std::filesystem::path spool_dir,
                        ReservedBytes& reserved, std::optional<std::uint64_t> body_length)
        : limits_(limits), spool_dir_(std::move(spool_dir)), reserved_(reserved),
          body_length_(body_length) {}

    ChangeForm form;

    http::PartReading part_begin(const http::PartHeaders& headers) override;
    void part_data(std::span<const char> bytes) override;
    void part_end() override;
    void item_failed(http::MultipartFailure reason) override;
    void form_end() override {}

private:
    enum class Kind { none, text, file };

    std::string* text_field(std::string_view name);
    void store_text_field();
    void receive_file_data(std::span<const char> bytes);
    void refuse_current_file();

    UploadLimits limits_;
    std::filesystem::path spool_dir_;
    Kind kind_ = Kind::none;
    std::string field_name_;
    std::string text_;
    ReservedBytes& reserved_;
    std::optional<std::uint64_t> body_length_;
    /// Data bytes of the parts so far: what the rest of the body can no longer hold.
    std::uint64_t seen_bytes_ = 0;
    FilePart file_;
    bool refused_while_arriving_ = false;
    /// Bytes reserved for the current file; a kept file's size stays reserved to the end.
    std::int64_t file_reserved_ = 0;
};

/// The folder, beside the store, where uploads are received before they are stored.
std::filesystem::path spool_dir_of(const ShareContext& context);

/// A POST /api form as it arrived, and the limits it was read under.
struct ReceivedForm {
    ChangeForm form;
    UploadLimits limits;
};

/// The front of every POST /api: sweeps, makes the store root and takes the limits (on the
/// file-work threads), then reads the whole form, spooling file parts as they arrive and
/// holding their room in `reserved` (the caller keeps it until the files are decided). Nothing
/// when the client went away or stalled before the form's end: nothing is stored then.
asio::awaitable<std::optional<ReceivedForm>>
receive_change_form(std::shared_ptr<const ShareContext> context, http::Request& request,
                    ReservedBytes& reserved);

} // namespace caravell::sharing
