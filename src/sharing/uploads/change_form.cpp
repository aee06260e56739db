// ChangeFormCollector: text fields kept in memory, file parts streamed into spool files.
#include "sharing/uploads/change_form.hpp"

#include "async/run_on.hpp"
#include "config/config.hpp"
#include "http/bodies/multipart_body.hpp"
#include "sharing/expiry.hpp"
#include "sharing/uploads/bytes_in_use.hpp"
#include "store/accounting.hpp"
#include "store/naming.hpp"
#include "text/unicode.hpp"

#include <utility>

namespace caravell::sharing {

http::PartReading ChangeFormCollector::part_begin(const http::PartHeaders& headers) {
    if (headers.name == "files[]" || headers.name == "files") {
        kind_ = Kind::file;
        // One request holds one spool descriptor at most, that of the file arriving (or, until
        // another comes, of the last one): a form of many files cannot take the descriptors
        // that other connections, and the process, need.
        if (!form.files.empty() && form.files.back().spool) {
            form.files.back().spool->close_descriptor();
        }
        // The name goes back to the client in JSON and onto the disk: both need UTF-8, and
        // a listing would show any other bytes as U+FFFD, under a name no delete could find.
        file_ =
            FilePart{text::repair_utf8(headers.filename.value_or("file")), 0, std::nullopt, false};
        refused_while_arriving_ = false;
        file_reserved_ = 0;
        if (body_length_ && *body_length_ > seen_bytes_ &&
            reserved_.try_reserve(*body_length_ - seen_bytes_, limits_.store_total,
                                  limits_.storage_limit_bytes)) {
            file_reserved_ = static_cast<std::int64_t>(*body_length_ - seen_bytes_);
        }
        return http::PartReading::stream;
    }
    if (text_field(headers.name) != nullptr) {
        kind_ = Kind::text;
        field_name_ = headers.name;
        text_.clear();
        return http::PartReading::text_field;
    }
    kind_ = Kind::none;
    return http::PartReading::discard;
}

void ChangeFormCollector::part_data(std::span<const char> bytes) {
    seen_bytes_ += bytes.size();
    if (kind_ == Kind::text) {
        text_.append(bytes.data(), bytes.size());
    } else if (kind_ == Kind::file) {
        receive_file_data(bytes);
    }
}

void ChangeFormCollector::part_end() {
    if (kind_ == Kind::text) {
        store_text_field();
    } else if (kind_ == Kind::file) {
        // Only a kept file's own size stays reserved; the rest is free again.
        const bool kept = !refused_while_arriving_ && file_.size > 0;
        reserved_.release(file_reserved_ - (kept ? static_cast<std::int64_t>(file_.size) : 0));
        if (file_.size > 0) {
            form.files.push_back(std::move(file_));
        }
    }
    kind_ = Kind::none;
    file_ = {};
}

void ChangeFormCollector::item_failed(http::MultipartFailure /*reason*/) {
    if (kind_ == Kind::file) {
        reserved_.release(file_reserved_);
    }
    kind_ = Kind::none; // a failed part is dropped; its spool file goes with it
    file_ = {};
}

std::string* ChangeFormCollector::text_field(std::string_view name) {
    if (name == "action") {
        return &form.action;
    }
    if (name == "folder") {
        return &form.folder;
    }
    if (name == "folder_name") {
        return &form.folder_name;
    }
    if (name == "filename") {
        return &form.filename;
    }
    return nullptr;
}

void ChangeFormCollector::store_text_field() {
    auto value = std::string(text::trim_white_space(text::repair_utf8(text_)));
    if (field_name_ == "folder") {
        if (auto last = store::last_path_name(value)) {
            value = std::move(*last);
        }
    }
    *text_field(field_name_) = std::move(value);
}

void ChangeFormCollector::receive_file_data(std::span<const char> bytes) {
    file_.size += bytes.size();
    if (refused_while_arriving_) {
        return;
    }
    // Its outcome is already decided: the bytes need not be kept.
    if (store::exceeds_file_limit(limits_.max_upload_bytes, file_.size)) {
        refuse_current_file();
        return;
    }
    const auto missing = static_cast<std::int64_t>(file_.size) - file_reserved_;
    if (missing > 0) {
        if (!reserved_.try_reserve(static_cast<std::uint64_t>(missing), limits_.store_total,
                                   limits_.storage_limit_bytes)) {
            file_.refused_for_room = true;
            refuse_current_file();
            return;
        }
        file_reserved_ += missing;
    }
    std::error_code ec;
    if (!file_.spool) {
        if (file_.size != bytes.size()) {
            return; // an earlier write failed; the file is lost already
        }
        file_.spool = platform::SpoolFile::create(spool_dir_, ec);
    }
    if (!file_.spool) {
        return;
    }
    if (const auto failed = file_.spool->write(bytes)) {
        file_.spool.reset();
    }
}

void ChangeFormCollector::refuse_current_file() {
    refused_while_arriving_ = true;
    file_.spool.reset();
    reserved_.release(std::exchange(file_reserved_, 0));
}

std::filesystem::path spool_dir_of(const ShareContext& context) {
    return store::spool_folder_of(context.store_root);
}

asio::awaitable<std::optional<ReceivedForm>>
receive_change_form(std::shared_ptr<const ShareContext> context, http::Request& request,
                    ReservedBytes& reserved) {
    const auto used = co_await async::run_on(context->file_work, [&context] {
        sweep_expired_files(*context);
        std::error_code ignored;
        std::filesystem::create_directories(context->store_root, ignored);
        return bytes_in_use(*context);
    });
    const UploadLimits limits{context->config.max_upload_bytes,
                              config::storage_limit_bytes(context->config), used};
    ChangeFormCollector collector(limits, spool_dir_of(*context), reserved,
                                  request.content_length());
    if (co_await http::read_multipart_body(request, collector)) {
        co_return std::nullopt;
    }
    co_return ReceivedForm{std::move(collector.form), limits};
}

} // namespace caravell::sharing
