// Resumable uploads over HTTP (the tus 1.0 protocol): created, fed in pieces across
// connections and restarts, stored under the form upload's rules when the last byte arrives.
#pragma once

#include "http/answer.hpp"
#include "http/request.hpp"
#include "sharing/share_context.hpp"

#include <memory>

namespace caravell::sharing {

/// True for the requests of the protocol: OPTIONS, POST and DELETE of "/api/uploads", and
/// OPTIONS, HEAD, PATCH and DELETE of any path below "/api/uploads/". Every other request keeps
/// the route it had.
bool is_resumable_upload_request(const http::Request& request);

/// Answers one request for which `is_resumable_upload_request` holds. Every answer carries
/// Tus-Resumable; OPTIONS tells the version, the extensions and the per-file limit. Any other
/// request without "Tus-Resumable: 1.0.0" gets 412. POST, PATCH and DELETE from another
/// origin get the 403 of a cross-origin post. Abandoned uploads are swept first (the store's
/// expiry sweep is left to /api).
///
/// POST creates an upload (201 with Location) of Upload-Length bytes (400 when missing or
/// malformed), its file name and folder from Upload-Metadata, after the per-file limit and the
/// quota, counting the room every unfinished upload still needs (413 with the form's JSON
/// refusal), and after the store's rules for its name (400). HEAD tells the offset (404 for an
/// unknown upload), storing first an upload whose bytes have all arrived. PATCH appends its
/// body at Upload-Offset: 415 without the offset media type, 409 when the offset is not the
/// upload's, 423 while another request feeds the same upload, 413 for bytes beyond the length
/// (none of which are kept). An upload fed again after it received nothing for
/// `store::reservation_idle_seconds` goes on only when the room it expects is free (413 and
/// removed otherwise). Bytes that arrived before a broken connection are kept. The last byte
/// stores the file as a form upload would, after the limits again; a refusal then removes the
/// upload and answers with the form's JSON words; a store kept busy by another program answers
/// 503 with Retry-After. DELETE removes an upload (204). DELETE of "/api/uploads" ends every
/// unfinished upload, for a request from this machine only (403 otherwise), and answers
/// {"discarded":N,"success":true}.
asio::awaitable<http::Answer> handle_resumable_upload(std::shared_ptr<const ShareContext> context,
                                                      http::Request& request);

} // namespace caravell::sharing
