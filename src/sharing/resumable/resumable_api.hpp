// Resumable uploads over HTTP (the tus 1.0 protocol): created, fed in pieces across
// connections and restarts, stored under the form upload's rules when the last byte arrives.
#pragma once

#include "http/server/answer.hpp"
#include "http/server/request.hpp"
#include "http/server/router.hpp"
#include "sharing/share_context.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace caravell::sharing {

/// The collection of uploads, where they are created.
inline constexpr std::string_view uploads_path = "/api/uploads";
/// What the path of one upload starts with: "/api/uploads/ID".
inline constexpr std::string_view upload_path_prefix = "/api/uploads/";

/// A request of the protocol about the upload `id`, or about the collection when `id` is empty.
using TusHandler = std::function<asio::awaitable<http::Answer>(
    std::shared_ptr<const ShareContext> context, http::Request& request, std::string id)>;

/// The protocol's stage around `handler`. Every answer carries Tus-Resumable. A request other
/// than OPTIONS without "Tus-Resumable: 1.0.0" gets 412, one other than OPTIONS and HEAD from
/// another origin the 403 of a cross-origin post; abandoned uploads are swept first (the
/// store's expiry sweep is left to /api). On a path below the collection, anything but an
/// upload id gets 404 before it is joined to any path.
http::Handler tus_route(std::shared_ptr<const ShareContext> context, TusHandler handler);

/// OPTIONS: the version, the extensions and the per-file limit.
http::Answer tus_options(const ShareContext& context);

/// POST of the collection: creates an upload (201 with Location) of Upload-Length bytes (400
/// when missing or malformed), its file name and folder from Upload-Metadata, after the
/// per-file limit and the quota, counting the room every unfinished upload still needs (413
/// with the form's JSON refusal), and after the store's rules for its name (400).
asio::awaitable<http::Answer> create_upload(std::shared_ptr<const ShareContext> context,
                                            const http::Request& request);

/// DELETE of the collection: ends every unfinished upload, for a request from this machine only
/// (403 otherwise), answering {"discarded":N,"success":true}.
http::Answer discard_uploads(const ShareContext& context, const http::Request& request);

/// HEAD: the offset (404 for an unknown upload), storing first an upload whose bytes have all
/// arrived.
asio::awaitable<http::Answer> describe_upload(std::shared_ptr<const ShareContext> context,
                                              std::string id);

/// PATCH: appends the body at Upload-Offset: 415 without the offset media type, 409 when the
/// offset is not the upload's, 423 while another request feeds the same upload, 413 for bytes
/// beyond the length (none of which are kept). An upload fed again after it received nothing
/// for `store::reservation_idle_seconds` goes on only when the room it expects is free (413 and
/// removed otherwise). Bytes that arrived before a broken connection are kept. The last byte
/// stores the file as a form upload would, after the limits again; a refusal then removes the
/// upload and answers with the form's JSON words; a store kept busy by another program answers
/// 503 with Retry-After.
asio::awaitable<http::Answer> receive_bytes(std::shared_ptr<const ShareContext> context,
                                            http::Request& request, std::string id);

/// DELETE of one upload: removes it (204; 404 when unknown).
http::Answer terminate_upload(const ShareContext& context, const std::string& id);

} // namespace caravell::sharing
