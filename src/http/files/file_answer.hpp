// Answers whose body is an open file, sent from disk as the connection takes it.
#pragma once

#include "http/server/answer.hpp"
#include "http/server/request.hpp"
#include "platform/file.hpp"

#include <string>
#include <utility>
#include <vector>

namespace caravell::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// 200 with the whole file as the body and exactly `headers` (plus the length).
Answer whole_file_answer(platform::ReadOnlyFile file, HeaderList headers);

/// A stored file's answer: exactly `whole_file_answer` for a request without Range; with
/// Range, the single-range answer of the static files (206 with Content-Range, 416, or 200 for
/// a range that covers the file or an If-Range that no longer holds), with the validators.
Answer ranged_file_answer(platform::ReadOnlyFile file, const Request& request, HeaderList headers);

/// The static-file answer: `headers` first, then the validators (ETag, Last-Modified),
/// Accept-Ranges and whatever the request's Range and conditional headers call for; the
/// status is 200, 206, 304, 400, 412 or 416.
Answer conditional_file_answer(platform::ReadOnlyFile file, const Request& request,
                               HeaderList headers);

} // namespace caravell::http
