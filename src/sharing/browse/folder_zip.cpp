#include "sharing/browse/folder_zip.hpp"

#include "http/fields/content_disposition.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"
#include "zip/entry_names.hpp"
#include "zip/zip_stream.hpp"

#include <algorithm>

namespace caravell::sharing {
namespace {

namespace fs = std::filesystem;

/// Seconds a client refused for want of a zip slot is asked to wait.
constexpr std::string_view zip_retry_seconds = "5";

/// The plain files of `folder`, oldest first, under names that every system can extract side
/// by side.
std::vector<zip::Entry> members_of(const fs::path& folder) {
    auto entries = store::list_entries(folder).value_or(std::vector<store::Entry>{});
    std::erase_if(entries, [](const store::Entry& e) { return !e.is_plain_file; });
    // Oldest first, so the first upload of a name keeps it and later ones are numbered.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto a_time = store::shown_modified_seconds(a);
        const auto b_time = store::shown_modified_seconds(b);
        return a_time != b_time ? a_time < b_time : a.name < b.name;
    });
    std::vector<std::string> wanted;
    wanted.reserve(entries.size());
    for (const auto& entry : entries) {
        auto original = store::original_name_of(entry.name);
        wanted.push_back(original.empty() ? entry.name : std::move(original));
    }
    const auto names = zip::distinct_entry_names(wanted);
    std::vector<zip::Entry> members;
    members.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        members.push_back({std::move(entries[i].path), names[i]});
    }
    return members;
}

/// A folder's zip, listed when its first piece is asked for and made on threads of its own,
/// holding one of the zip slots until the connection is done with it.
class FolderZipBody final : public http::BodyStream {
public:
    FolderZipBody(fs::path folder, asio::any_io_executor executor, WorkSlots::Held slot)
        : folder_(std::move(folder)), executor_(std::move(executor)), slot_(std::move(slot)) {}

    std::optional<std::span<const char>> next() override {
        if (!zip_) {
            zip_ = zip::zip_stream(members_of(folder_));
        }
        return zip_->next();
    }

    std::optional<asio::any_io_executor> executor() const override { return executor_; }

private:
    fs::path folder_;
    asio::any_io_executor executor_;
    WorkSlots::Held slot_;
    std::unique_ptr<http::BodyStream> zip_;
};

} // namespace

http::Answer folder_zip_answer(const ShareContext& context, std::string_view folder_value) {
    const auto folder_name = store::last_path_name(folder_value);
    const auto folder = store::resolve_target_folder(context.store_root, folder_value);
    // Whether it can be listed, without listing what may be a very big folder here.
    std::error_code unlistable;
    fs::directory_iterator probe(folder, unlistable);
    if (unlistable) {
        return http::empty_answer(404);
    }
    auto slot = context.zip_slots.try_take();
    if (!slot) {
        auto busy = http::empty_answer(503);
        busy.add_header("Retry-After", zip_retry_seconds);
        return busy;
    }
    http::Answer answer;
    answer.add_header("Content-Type", "application/zip");
    answer.add_header("Content-Disposition",
                      http::download_disposition(folder_name.value_or("uploads") + ".zip"));
    answer.stream = std::make_unique<FolderZipBody>(folder, context.stream_work, std::move(*slot));
    return answer;
}

} // namespace caravell::sharing
