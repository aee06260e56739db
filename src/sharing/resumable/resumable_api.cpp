// The resumable-upload endpoints: protocol checks at the edge, then the store's plain calls.
#include "sharing/resumable/resumable_api.hpp"

#include "http/fields/http_date.hpp"
#include "http/server/server.hpp"
#include "json/writer.hpp"
#include "platform/append_file.hpp"
#include "sharing/expiry.hpp"
#include "sharing/guard/host_guard.hpp"
#include "sharing/resumable/resumable_admission.hpp"
#include "sharing/resumable/upload_metadata.hpp"
#include "sharing/resumable/uploads_in_progress.hpp"
#include "sharing/share_clock.hpp"
#include "sharing/wording.hpp"
#include "store/resumable_uploads.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace caravell::sharing {
namespace {

using http::Answer;

constexpr std::string_view protocol_version = "1.0.0";
constexpr std::string_view offered_extensions = "creation,termination,expiration";
constexpr std::string_view offset_media_type = "application/offset+octet-stream";
constexpr std::size_t body_buffer_bytes = 64 * 1024;

/// Kept for the whole process rather than per run of the sharing server: a connection of a
/// stopped run may still be writing for a moment when the next run takes the upload's next
/// piece.
UploadsInProgress& uploads_in_progress() {
    static UploadsInProgress uploads;
    return uploads;
}

/// Seconds a client is asked to wait before it tries a busy store again.
constexpr std::string_view busy_retry_seconds = "5";

Answer refusal_answer(const UploadRefusal& refusal) {
    auto answer = http::json_answer(json::failure_object(refusal.error));
    answer.status = refusal.status;
    if (refusal.status == 503) {
        answer.add_header("Retry-After", busy_retry_seconds);
    }
    return answer;
}

/// Runs `decide` (admit_upload or finish_upload) alone under the quota guard. A store whose
/// lock another process keeps refuses with 503, which clients try again.
template <typename Decision>
asio::awaitable<std::optional<UploadRefusal>>
decide_alone(const ShareContext& context, const store::ResumableUpload& upload, Decision decide) {
    auto decided = co_await context.quota_guard->exclusive(std::move(decide));
    if (!decided) {
        co_return UploadRefusal{503, wording::storage_busy(upload.file_name)};
    }
    co_return std::move(*decided);
}

/// When an upload last fed at `last_progress` is removed if nothing more arrives.
std::string expiry_date(std::int64_t last_progress) {
    return http::format_http_date(last_progress + store::resumable_idle_seconds);
}

bool carries_offset_stream(const http::Request& request) {
    const auto value = request.header("Content-Type").value_or("");
    return text::iequals(text::trim_white_space(value.substr(0, value.find(';'))),
                         offset_media_type);
}

/// Stores upload `id`, whose bytes have all arrived; a refusal when it cannot be stored now.
asio::awaitable<std::optional<UploadRefusal>>
finish(const ShareContext& context, const std::string& id, const store::ResumableUpload& upload) {
    co_return co_await decide_alone(
        context, upload, [&context, &id, &upload] { return finish_upload(context, id, upload); });
}

/// How reading a body into an upload ended.
enum class BodyEnd { complete, broken, too_long, write_failed };

struct Appended {
    std::uint64_t bytes = 0;
    BodyEnd end = BodyEnd::complete;
};

/// Appends the body to `file` as it arrives, at most `room` bytes of it.
asio::awaitable<Appended> append_body(http::BodyReader& body, platform::AppendFile& file,
                                      std::uint64_t room) {
    std::vector<char> buffer(body_buffer_bytes);
    Appended appended;
    for (;;) {
        const auto read = co_await body.read_some(buffer);
        const auto kept = std::min<std::uint64_t>(read.size, room - appended.bytes);
        if (kept > 0) {
            if (const auto failed = file.write({buffer.data(), static_cast<std::size_t>(kept)})) {
                appended.end = BodyEnd::write_failed;
                co_return appended;
            }
        }
        appended.bytes += kept;
        if (read.error) {
            appended.end = BodyEnd::broken;
            co_return appended;
        }
        if (kept < read.size) {
            appended.end = BodyEnd::too_long;
            co_return appended;
        }
        if (read.size == 0) {
            co_return appended;
        }
    }
}

/// The protocol's checks, then `handler` with the upload's id (empty for the collection).
asio::awaitable<Answer> answer_tus_request(const std::shared_ptr<const ShareContext>& context,
                                           const TusHandler& handler, http::Request& request) {
    const auto method = request.method();
    if (method != bhttp::verb::options) {
        if (request.header("Tus-Resumable") != protocol_version) {
            auto answer = http::empty_answer(412);
            answer.add_header("Tus-Version", protocol_version);
            co_return answer;
        }
        if (method != bhttp::verb::head && is_cross_origin(request)) {
            co_return cross_origin_refusal();
        }
        // Only the spool's own sweep: a walk of the whole store on every piece would cost too
        // much.
        sweep_abandoned_uploads(*context);
    }
    // The id must be a bare id before it is joined to any path.
    const auto path = request.path();
    std::string id;
    if (path.starts_with(upload_path_prefix)) {
        id = path.substr(upload_path_prefix.size());
        if (method != bhttp::verb::options && !store::is_upload_id(id)) {
            co_return http::empty_answer(404);
        }
    }
    co_return co_await handler(context, request, id);
}

} // namespace

Answer tus_options(const ShareContext& context) {
    auto answer = http::empty_answer(204);
    answer.add_header("Tus-Version", protocol_version);
    answer.add_header("Tus-Extension", offered_extensions);
    if (context.config.max_upload_bytes >= 0) {
        answer.add_header("Tus-Max-Size", std::to_string(context.config.max_upload_bytes));
    }
    return answer;
}

asio::awaitable<Answer> create_upload(std::shared_ptr<const ShareContext> context,
                                      const http::Request& request) {
    const auto length = request.number_header("Upload-Length");
    const auto metadata = parse_upload_metadata(request.header("Upload-Metadata").value_or(""));
    if (!length || !metadata) {
        co_return http::empty_answer(400);
    }
    // Read as the form reads its fields.
    const store::ResumableUpload upload{
        *length, text::repair_utf8(metadata->filename.value_or("file")),
        std::string(text::trim_white_space(text::repair_utf8(metadata->folder.value_or("")))),
        http::client_of(request.client_address()).to_string()};
    const auto id = store::new_upload_id();
    auto refusal = co_await decide_alone(
        *context, upload, [&context, &id, &upload] { return admit_upload(*context, id, upload); });
    // An empty file is complete at once: no byte will ever arrive to finish it.
    if (!refusal && upload.length == 0) {
        refusal = co_await decide_alone(*context, upload, [&context, &id, &upload] {
            return finish_upload(*context, id, upload);
        });
    }
    if (refusal) {
        co_return refusal_answer(*refusal);
    }
    auto answer = http::empty_answer(201);
    answer.add_header("Location", std::string(upload_path_prefix) + id);
    answer.add_header("Upload-Expires", expiry_date(share_now().time_since_epoch().count()));
    co_return answer;
}

asio::awaitable<Answer> describe_upload(std::shared_ptr<const ShareContext> context,
                                        std::string id) {
    const store::ResumableUploads uploads(context->store_root);
    auto state = uploads.find(id);
    // Every byte is there but the file was not stored (the store was busy, or the program
    // stopped at that moment). A client told the full offset takes its upload for done: it is
    // stored now, or the client learns why not. While a request feeds it, that one stores it.
    if (state && state->offset == state->upload.length) {
        if (const auto claim = uploads_in_progress().claim(id)) {
            state = uploads.find(id);
            if (state && state->offset == state->upload.length) {
                if (const auto refusal = co_await finish(*context, id, state->upload)) {
                    co_return refusal_answer(*refusal);
                }
            }
        }
    }
    if (!state) {
        co_return http::empty_answer(404);
    }
    auto answer = http::empty_answer(200);
    answer.add_header("Upload-Offset", std::to_string(state->offset));
    answer.add_header("Upload-Length", std::to_string(state->upload.length));
    answer.add_header("Upload-Expires", expiry_date(state->last_progress));
    answer.add_header("Cache-Control", "no-store");
    co_return answer;
}

/// Ends every unfinished upload, for the person at this machine who sees the room they hold
/// and wants it back; others are refused.
Answer discard_uploads(const ShareContext& context, const http::Request& request) {
    if (!is_from_this_machine(request)) {
        auto refused = http::json_answer(json::failure_object(wording::discard_only_here));
        refused.status = 403;
        return refused;
    }
    const auto discarded = store::ResumableUploads(context.store_root).remove_all();
    return http::json_answer(json::Writer()
                                 .begin_sorted_object()
                                 .member("discarded", discarded)
                                 .member("success", true)
                                 .end_object()
                                 .take());
}

Answer terminate_upload(const ShareContext& context, const std::string& id) {
    const store::ResumableUploads uploads(context.store_root);
    if (!uploads.find(id)) {
        return http::empty_answer(404);
    }
    uploads.remove(id);
    return http::empty_answer(204);
}

asio::awaitable<Answer> receive_bytes(std::shared_ptr<const ShareContext> context,
                                      http::Request& request, std::string id) {
    if (!carries_offset_stream(request)) {
        co_return http::empty_answer(415);
    }
    const auto offset = request.number_header("Upload-Offset");
    if (!offset) {
        co_return http::empty_answer(400);
    }
    const auto claim = uploads_in_progress().claim(id);
    if (!claim) {
        co_return http::empty_answer(423);
    }
    const store::ResumableUploads uploads(context->store_root);
    const auto state = uploads.find(id);
    if (!state) {
        co_return http::empty_answer(404);
    }
    if (*offset != state->offset) {
        co_return http::empty_answer(409);
    }
    // Fed again after so long that its room was let go: it goes on only while the room is free.
    if (share_now().time_since_epoch().count() - state->last_progress >
        store::reservation_idle_seconds) {
        const auto refusal =
            co_await decide_alone(*context, state->upload, [&context, &id, &state] {
                return readmit_upload(*context, id, *state);
            });
        if (refusal) {
            co_return refusal_answer(*refusal);
        }
    }
    const auto room = state->upload.length - state->offset;
    const auto announced = request.content_length();
    if (announced && *announced > room) {
        co_return http::empty_answer(413);
    }
    std::error_code ec;
    auto file = platform::AppendFile::open(uploads.data_path(id), ec);
    if (!file) {
        co_return http::empty_answer(404); // terminated or swept meanwhile
    }
    const auto appended = co_await append_body(request.body(), *file, room);
    file.reset();
    switch (appended.end) {
    case BodyEnd::broken:
        // The client is gone; what arrived stays for it to resume from.
        co_return http::empty_answer(400);
    case BodyEnd::too_long:
        co_return http::empty_answer(413);
    case BodyEnd::write_failed:
        co_return http::empty_answer(500);
    case BodyEnd::complete:
        break;
    }
    const auto new_offset = state->offset + appended.bytes;
    if (new_offset == state->upload.length) {
        if (const auto refusal = co_await finish(*context, id, state->upload)) {
            co_return refusal_answer(*refusal);
        }
    }
    auto answer = http::empty_answer(204);
    answer.add_header("Upload-Offset", std::to_string(new_offset));
    answer.add_header("Upload-Expires", expiry_date(share_now().time_since_epoch().count()));
    co_return answer;
}

http::Handler tus_route(std::shared_ptr<const ShareContext> context, TusHandler handler) {
    return [context = std::move(context),
            handler = std::move(handler)](http::Request& request) -> asio::awaitable<Answer> {
        auto answer = co_await answer_tus_request(context, handler, request);
        answer.add_header("Tus-Resumable", protocol_version);
        co_return answer;
    };
}

} // namespace caravell::sharing
