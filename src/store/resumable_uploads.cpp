// Resumable uploads at rest: their files in the spool folder, read afresh for every question.
#include "store/resumable_uploads.hpp"

#include "json/writer.hpp"
#include "platform/whole_file.hpp"
#include "store/accounting.hpp"
#include "store/listing.hpp"
#include "store/naming.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <random>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;

// Also the position at which `uploads_in` splits a file name into id and suffix, so changing it
// orphans files already on disk.
constexpr std::size_t upload_id_digits = 32;
constexpr std::string_view data_suffix = ".part";
constexpr std::string_view description_suffix = ".json";

// The member names must match those `read_description` looks up, including in files written by
// earlier runs.
std::string describe(const ResumableUpload& upload) {
    return json::Writer()
        .begin_record()
        .member("length", upload.length)
        .member("file_name", upload.file_name)
        .member("folder", upload.folder)
        .member("client", upload.client)
        .end_object()
        .take();
}

// Gives nothing unless the text parses as a JSON object with a numeric length and string file name
// and folder; `find` and `room_held` then treat the upload as absent.
std::optional<ResumableUpload> read_description(const fs::path& path) {
    const auto text = platform::read_whole_file(path);
    if (!text) {
        return std::nullopt;
    }
    boost::system::error_code ec;
    const auto parsed = boost::json::parse(*text, ec);
    const auto* object = ec ? nullptr : parsed.if_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    const auto* length = object->if_contains("length");
    const auto* file_name = object->if_contains("file_name");
    const auto* folder = object->if_contains("folder");
    if (length == nullptr || !length->is_number() || file_name == nullptr ||
        !file_name->is_string() || folder == nullptr || !folder->is_string()) {
        return std::nullopt;
    }
    // The conversion reports a negative, fractional or too large number through this code instead
    // of throwing.
    boost::system::error_code not_a_length;
    const auto bytes = length->to_number<std::uint64_t>(not_a_length);
    if (not_a_length) {
        return std::nullopt;
    }
    // A missing client is tolerated and becomes the empty string, so such uploads share one
    // allowance in `room_held`.
    const auto* client = object->if_contains("client");
    return ResumableUpload{
        bytes, std::string(file_name->get_string()), std::string(folder->get_string()),
        client != nullptr && client->is_string() ? std::string(client->get_string())
                                                 : std::string()};
}

/// The files of one upload as a listing found them.
struct FoundFiles {
    std::optional<Entry> data;
    // Tells that a description file exists, not that its content can be read.
    bool described = false;
};

/// The uploads of `folder` by id, from one listing; other names are left out.
std::map<std::string, FoundFiles> uploads_in(const fs::path& folder) {
    // A folder that cannot be listed, for instance before the first `create`, looks the same as
    // one without uploads.
    std::map<std::string, FoundFiles> found;
    for (auto& entry : list_entries(folder).value_or(std::vector<Entry>{})) {
        const std::string_view name = entry.name;
        // For a name shorter than 32 characters `substr` takes all of it: "abc.part" becomes the
        // id with an empty suffix, and `is_upload_id` refuses it.
        const auto id = name.substr(0, upload_id_digits);
        const auto suffix = name.substr(id.size());
        if (!entry.is_plain_file || !is_upload_id(id)) {
            continue;
        }
        if (suffix == data_suffix) {
            // The key is copied out of `id` before the assignment moves `entry`; `name`, `id` and
            // `suffix` view the moved string and must not be used afterwards.
            found[std::string(id)].data = std::move(entry);
        } else if (suffix == description_suffix) {
            found[std::string(id)].described = true;
        }
    }
    return found;
}

} // namespace

// Text that passes holds no separator or dot, so the paths built from it stay directly inside the
// upload folder.
bool is_upload_id(std::string_view text) noexcept {
    return text.size() == upload_id_digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string new_upload_id() {
    std::random_device source;
    constexpr std::string_view digits = "0123456789abcdef";
    std::string id;
    id.reserve(upload_id_digits);
    while (id.size() < upload_id_digits) {
        auto bits = source();
        // One 32-bit draw gives eight digits, lowest four bits first, so a draw ending in 0x1a
        // starts with "a1"; four draws fill the id.
        for (int i = 0; i < 8; ++i, bits >>= 4U) {
            id.push_back(digits[bits & 0xfU]);
        }
    }
    return id;
}

// For a store at /srv/uploads this is /srv/.caravell-spool/resumable. Nothing is created on disk
// until `create` runs.
ResumableUploads::ResumableUploads(const fs::path& store_root)
    : folder_(spool_folder_of(store_root) / "resumable") {}

// The id is not checked here, so it must already satisfy `is_upload_id`.
fs::path ResumableUploads::data_path(std::string_view id) const {
    return folder_ / (std::string(id) + std::string(data_suffix));
}

fs::path ResumableUploads::description_path(std::string_view id) const {
    return folder_ / (std::string(id) + std::string(description_suffix));
}

std::error_code ResumableUploads::create(std::string_view id, const ResumableUpload& upload) const {
    std::error_code ec;
    // A folder that already exists is not an error.
    fs::create_directories(folder_, ec);
    // The data first: a description always has its data, and data without a description
    // (a crash in between) is removed once it is old.
    if (const auto failed = platform::create_file(data_path(id), "")) {
        return failed;
    }
    if (const auto failed = platform::create_file(description_path(id), describe(upload))) {
        remove(id);
        return failed;
    }
    return {};
}

std::optional<ResumableState> ResumableUploads::find(std::string_view id) const {
    auto upload = read_description(description_path(id));
    if (!upload) {
        return std::nullopt;
    }
    // The data file's size and time come from a listing of the whole folder, so a link or
    // directory under that name does not count as data.
    const auto files = uploads_in(folder_);
    const auto found = files.find(std::string(id));
    if (found == files.end() || !found->second.data) {
        return std::nullopt;
    }
    const auto& data = *found->second.data;
    return ResumableState{std::move(*upload), data.size, data.modified_seconds};
}

// The description goes first: if the work stops in between, the remaining data is invisible to
// `find` and is swept once idle.
void ResumableUploads::remove(std::string_view id) const noexcept {
    std::error_code ignored;
    fs::remove(description_path(id), ignored);
    fs::remove(data_path(id), ignored);
}

platform::SpoolFile ResumableUploads::take_complete(std::string_view id) const {
    std::error_code ignored;
    // A failure is ignored; a description that stays behind is deleted by `remove_abandoned` once
    // the data file is gone.
    fs::remove(description_path(id), ignored);
    return platform::SpoolFile::adopt(data_path(id));
}

void ResumableUploads::remove_abandoned(std::chrono::sys_seconds now) const noexcept {
    try {
        const auto now_seconds = now.time_since_epoch().count();
        // The map is a finished snapshot, so removing files inside the loop does not disturb the
        // iteration.
        for (const auto& [id, files] : uploads_in(folder_)) {
            // A file dated in the future has not been idle at all.
            const bool idle =
                files.data && now_seconds - files.data->modified_seconds > resumable_idle_seconds;
            // A lone description goes at once, whatever its age, while data gets the full period:
            // idle for exactly 86400 seconds it stays, at 86401 it goes.
            if (!files.data || idle) {
                remove(id);
            }
        }
    } catch (...) {
        // Only allocation can throw here; a best-effort sweep simply stops.
    }
}

std::size_t ResumableUploads::remove_all() const noexcept {
    std::size_t removed = 0;
    try {
        for (const auto& [id, files] : uploads_in(folder_)) {
            // Leftover halves are deleted too but not counted as uploads.
            removed += files.described && files.data ? 1 : 0;
            remove(id);
        }
    } catch (...) {
        // Only allocation can throw here; what was removed so far stays removed.
    }
    return removed;
}

std::error_code ResumableUploads::mark_progress(std::string_view id,
                                                std::chrono::sys_seconds now) const {
    std::error_code ec;
    // The data file's modification time is the sole record of progress, read back by `find`,
    // `remove_abandoned` and `room_held`. It is converted because the file clock may use another
    // epoch.
    fs::last_write_time(data_path(id), std::chrono::file_clock::from_sys(now), ec);
    return ec;
}

// With a limit of 100, a client holding uploads of 30 out of 80 and 20 out of 200 bytes, both
// recent, accounts for 30 + 20 received plus 100 unsent, 150 in all.
std::int64_t ResumableUploads::room_held(std::chrono::sys_seconds now,
                                         std::uint64_t unsent_per_client) const noexcept {
    std::int64_t held = 0;
    try {
        const auto now_seconds = now.time_since_epoch().count();
        std::map<std::string, std::uint64_t> unsent_by_client;
        for (const auto& [id, files] : uploads_in(folder_)) {
            if (!files.described || !files.data) {
                continue;
            }
            const auto upload = read_description(description_path(id));
            if (!upload) {
                continue;
            }
            // Capped at the length so that the subtraction below cannot wrap: 120 bytes on disk
            // for a length of 100 count as 100 received and 0 to come.
            const auto received = std::min(files.data->size, upload->length);
            held = saturating_add(held, received);
            // An upload idle for longer than this still counts its received bytes, since they
            // occupy the disk; at exactly 3600 seconds it still reserves the rest.
            if (now_seconds - files.data->modified_seconds <= reservation_idle_seconds) {
                auto& unsent = unsent_by_client[upload->client];
                // The inner cap keeps the sum within twice the limit before the outer one cuts it
                // back: 50 + min(180, 100) = 150 becomes 100.
                unsent = std::min(unsent_per_client,
                                  unsent + std::min(upload->length - received, unsent_per_client));
            }
        }
        // Added after the loop because the limit applies to a client's uploads together, which are
        // known only once all have been seen.
        for (const auto& [client, unsent] : unsent_by_client) {
            held = saturating_add(held, unsent);
        }
    } catch (...) {
        // Only allocation can throw here; what was counted so far is the best answer left.
    }
    return held;
}

} // namespace caravell::store
