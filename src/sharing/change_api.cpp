// The changing operations of the sharing API: the form front, the upload, and the folder and
// delete actions.
#include "sharing/change_api.hpp"

#include "http/json_writer.hpp"
#include "http/multipart.hpp"
#include "platform/spool_file.hpp"
#include "sharing/expiry.hpp"
#include "store/accounting.hpp"
#include "store/labels.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"
#include "text/unicode.hpp"

#include <boost/beast/core/string.hpp>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace caravell::sharing {
namespace {

namespace fs = std::filesystem;
using http::Answer;

/// Piece of the body read at a time; file data goes from it straight to the spool file.
/// Large reads mean fewer system calls per byte while a fast upload arrives.
constexpr std::size_t receive_buffer_bytes = 1024 * 1024;
/// How many later seconds an upload tries when its stored name is taken.
constexpr int stored_name_attempts = 1000;
/// Files of one request that may wait for the end of the form in unnamed spool files, each
/// holding a descriptor; later ones wait under a private name with their descriptor closed, so
/// a form of thousands of files cannot take every descriptor of the process.
constexpr std::size_t unnamed_spool_files = 32;

/// The numbers an upload is checked against, taken once before the form is read.
struct Limits {
    std::int64_t max_upload = -1;
    std::int64_t storage_limit = 0;
    std::int64_t store_total = 0;
};

std::int64_t saturating_add(std::int64_t total, std::uint64_t size) {
    const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() -
                                                 std::max<std::int64_t>(total, 0));
    if (size > room) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return total + static_cast<std::int64_t>(size);
}

bool too_large(const Limits& limits, std::uint64_t size) {
    return limits.max_upload != -1 &&
           (limits.max_upload < 0 || size > static_cast<std::uint64_t>(limits.max_upload));
}

bool over_quota(std::int64_t store_total, std::int64_t storage_limit, std::uint64_t size) {
    return saturating_add(store_total, size) > storage_limit;
}

/// One received file: its name as sent, its size, and its bytes on disk unless they were
/// not kept (refused while arriving, or a write failed).
struct FilePart {
    std::string name;
    std::uint64_t size = 0;
    std::optional<platform::SpoolFile> spool;
    bool refused_while_arriving = false;
};

struct ChangeForm {
    std::string action;
    std::string folder;
    std::string folder_name;
    std::string filename;
    std::vector<FilePart> files;
};

/// Builds the ChangeForm from the reader's events, spooling file data as it arrives.
class FormCollector final : public http::MultipartHandler {
public:
    FormCollector(const Limits& limits, fs::path spool_dir)
        : limits_(limits), spool_dir_(std::move(spool_dir)) {}

    ChangeForm form;

    http::PartReading part_begin(const http::PartHeaders& headers) override {
        if (headers.name == "files[]" || headers.name == "files") {
            kind_ = Kind::file;
            // The name goes back to the client in JSON and onto the disk: both need UTF-8, and
            // a listing would show any other bytes as U+FFFD, under a name no delete could find.
            file_ = FilePart{text::repair_utf8(headers.filename.value_or("file")), 0, std::nullopt,
                             false};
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

    void part_data(std::span<const char> bytes) override {
        if (kind_ == Kind::text) {
            text_.append(bytes.data(), bytes.size());
        } else if (kind_ == Kind::file) {
            receive_file_data(bytes);
        }
    }

    void part_end() override {
        if (kind_ == Kind::text) {
            store_text_field();
        } else if (kind_ == Kind::file && file_.size > 0) {
            if (file_.spool) {
                file_.spool->close_descriptor();
            }
            form.files.push_back(std::move(file_));
        }
        kind_ = Kind::none;
        file_ = {};
    }

    void item_failed(http::MultipartFailure) override {
        kind_ = Kind::none; // a failed part is dropped; its spool file goes with it
        file_ = {};
    }

    void form_end() override {}

private:
    enum class Kind { none, text, file };

    std::string* text_field(std::string_view name) {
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

    void store_text_field() {
        auto value = std::string(text::trim_white_space(text::repair_utf8(text_)));
        if (field_name_ == "folder") {
            if (auto last = store::last_path_name(value)) {
                value = std::move(*last);
            }
        }
        *text_field(field_name_) = std::move(value);
    }

    void receive_file_data(std::span<const char> bytes) {
        file_.size += bytes.size();
        if (file_.refused_while_arriving) {
            return;
        }
        // Its outcome is already decided: the bytes need not be kept.
        if (too_large(limits_, file_.size) ||
            over_quota(limits_.store_total, limits_.storage_limit, file_.size)) {
            file_.refused_while_arriving = true;
            file_.spool.reset();
            return;
        }
        std::error_code ec;
        if (!file_.spool) {
            if (file_.size != bytes.size()) {
                return; // an earlier write failed; the file is lost already
            }
            file_.spool = spooled_files_ < unnamed_spool_files
                              ? platform::SpoolFile::create(spool_dir_, ec)
                              : platform::SpoolFile::create_named(spool_dir_, ec);
            ++spooled_files_;
        }
        if (file_.spool && file_.spool->write(bytes)) {
            file_.spool.reset();
        }
    }

    Limits limits_;
    fs::path spool_dir_;
    Kind kind_ = Kind::none;
    std::string field_name_;
    std::string text_;
    FilePart file_;
    std::size_t spooled_files_ = 0;
};

/// Stores a complete spool file as "SECONDS_cleaned" in `folder`, moving to the next second
/// while the name is taken, so no stored file is ever replaced. Gives the stored name.
std::optional<std::string> publish(platform::SpoolFile& spool, const fs::path& folder,
                                   std::string_view cleaned, std::int64_t seconds) {
    if (seconds < 0) {
        return std::nullopt; // a clock before 1970 cannot name the file
    }
    for (int attempt = 0; attempt < stored_name_attempts; ++attempt) {
        auto name = store::stored_name(seconds + attempt, cleaned);
        const auto ec = spool.publish(folder / store::path_from_utf8(name));
        if (!ec) {
            return name;
        }
        if (ec != std::errc::file_exists) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string upload(const ShareContext& context, ChangeForm& form, const Limits& limits) {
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
        auto total = limits.store_total;
        for (auto& file : form.files) {
            const auto cleaned = store::clean_upload_name(file.name);
            if (too_large(limits, file.size)) {
                errors.push_back("File " + file.name + " is too large. Server max upload: " +
                                 store::format_bytes(limits.max_upload));
                continue;
            }
            if (over_quota(total, limits.storage_limit, file.size)) {
                errors.push_back("Storage is full. File " + file.name + " cannot be uploaded.");
                continue;
            }
            const auto now = std::chrono::floor<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch());
            // No file system can hold a name with a NUL in it; the store's naming rules would
            // quietly turn it into "file" instead, so it fails here as its write would.
            const bool nameable = file.name.find('\0') == std::string::npos;
            const auto stored = file.spool && nameable
                                    ? publish(*file.spool, target, cleaned, now.count())
                                    : std::nullopt;
            if (!stored) {
                errors.push_back("Failed to upload: " + file.name);
                continue;
            }
            total = saturating_add(total, file.size);
            writer.begin_record()
                .member("name", file.name)
                .member("unique_name", *stored)
                .member("size", file.size)
                .end_object();
        }
    }
    writer.end_array().key("errors").begin_array();
    for (const auto& error : errors) {
        writer.value(error);
    }
    return writer.end_array().end_object().take();
}

std::string create_folder(const ShareContext& context, const ChangeForm& form) {
    if (form.folder_name.empty()) {
        return json::failure_object("Folder name cannot be empty");
    }
    const auto cleaned = store::clean_folder_name(form.folder_name);
    if (cleaned.empty()) {
        return json::failure_object("Invalid folder name");
    }
    const auto folder = context.upload_dir / store::path_from_utf8(cleaned);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder, ec))) {
        return json::failure_object("Folder already exists");
    }
    fs::create_directories(folder, ec);
    if (ec) {
        return json::failure_object("Failed to create folder");
    }
    return json::Writer()
        .begin_object()
        .member("folder_name", cleaned)
        .member("success", true)
        .end_object()
        .take();
}

bool is_regular_file_following_links(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

std::string delete_folder(const ShareContext& context, const ChangeForm& form) {
    const auto name = store::last_path_name(form.folder_name);
    if (!name) {
        return json::failure_object("Folder not found");
    }
    const auto folder = context.upload_dir / store::path_from_utf8(*name);
    std::error_code ec;
    if (!fs::is_directory(fs::status(folder, ec))) {
        return json::failure_object("Folder not found");
    }
    if (const auto entries = store::list_entries(folder)) {
        for (const auto& entry : *entries) {
            if (is_regular_file_following_links(entry.path)) {
                fs::remove(entry.path, ec); // a file that stays makes the folder's removal fail
            }
        }
    }
    // Only an empty real directory may go; a link to one is not removed through it.
    if (fs::is_symlink(fs::symlink_status(folder, ec)) || !fs::remove(folder, ec) || ec) {
        return json::failure_object("Failed to delete folder");
    }
    return json::success_object();
}

std::string delete_file(const ShareContext& context, const ChangeForm& form) {
    const auto folder = store::resolve_target_folder(context.upload_dir, form.folder);
    const auto name = store::last_path_name(form.filename);
    if (!name) {
        return json::failure_object("File not found");
    }
    const auto path = folder / store::path_from_utf8(*name);
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || fs::is_directory(status) || !fs::remove(path, ec) || ec) {
        return json::failure_object("File not found");
    }
    return json::success_object();
}

std::string delete_all(const ShareContext& context, const ChangeForm& form) {
    const auto folder = store::resolve_target_folder(context.upload_dir, form.folder);
    std::int64_t deleted = 0;
    std::vector<std::string> failed;
    if (const auto entries = store::list_entries(folder)) {
        for (const auto& entry : *entries) {
            if (!is_regular_file_following_links(entry.path)) {
                continue;
            }
            std::error_code ec;
            if (fs::remove(entry.path, ec) && !ec) {
                ++deleted;
            } else {
                failed.push_back(entry.name);
            }
        }
    }
    json::Writer writer;
    writer.begin_object().member("deleted", deleted).key("errors").begin_array();
    for (const auto& name : failed) {
        writer.value(name);
    }
    return writer.end_array().member("success", true).end_object().take();
}

std::string run_action(const ShareContext& context, ChangeForm& form, const Limits& limits) {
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
    return upload(context, form, limits);
}

/// A browser on another site can post a form here without any preflight; only the sharing
/// page's own origin, or a client that sends no Origin, may change the store.
bool is_cross_origin(const http::Request& request) {
    const auto origin = request.header("Origin");
    if (!origin) {
        return false;
    }
    const auto host = request.header("Host");
    return !host || !boost::beast::iequals(*origin, "http://" + std::string(*host));
}

} // namespace

fs::path spool_dir_of(const ShareContext& context) {
    return context.base_dir / ".caravell-spool";
}

asio::awaitable<Answer> handle_api_post(std::shared_ptr<const ShareContext> context,
                                        http::Request& request) {
    if (is_cross_origin(request)) {
        auto refused = http::json_answer(json::failure_object("Cross-origin request refused"));
        refused.status = 403;
        co_return refused;
    }
    sweep_expired_files(*context);
    std::error_code ignored;
    fs::create_directories(context->upload_dir, ignored);
    const auto config = context->config();
    const Limits limits{config.max_upload_bytes, config::storage_limit_bytes(config),
                        store::store_total_size(context->upload_dir)};

    FormCollector collector(limits, spool_dir_of(*context));
    const auto boundary = http::multipart_boundary(request.header("Content-Type").value_or(""));
    http::MultipartReader reader(boundary.value_or(""));
    // Not zeroed: a read writes every byte before it is looked at.
    const auto buffer = std::make_unique_for_overwrite<char[]>(receive_buffer_bytes);
    for (;;) {
        const auto read =
            co_await request.body().read_some(std::span(buffer.get(), receive_buffer_bytes));
        if (read.error) {
            // The client is gone or stalled: nothing is stored and no answer is owed.
            co_return http::empty_answer(400);
        }
        if (read.size == 0) {
            reader.finish(collector);
            break;
        }
        reader.feed(std::span(buffer.get(), read.size), collector);
    }
    co_return http::json_answer(run_action(*context, collector.form, limits));
}

} // namespace caravell::sharing
