// Reading a whole JSON request body under a size limit, with the stock refusals.
#pragma once

#include "http/server/answer.hpp"
#include "http/server/request.hpp"

#include <cstddef>
#include <string>
#include <variant>

namespace caravell::http {

/// Limit of a JSON request body, applied to the decoded bytes.
inline constexpr std::size_t json_body_limit_bytes = 2'097'152;

/// Reads the body of `request` as JSON text: the Content-Type must be JSON (400 "Content type
/// error"), a Content-Length above the limit is refused before anything is read, the body is
/// decoded from br, gzip, deflate or zstd as it arrives and decoding stops as soon as the
/// limit is passed (413), and a body that cannot be read or decoded is refused with 400. Gives
/// the text, or the plain-text refusal to answer.
asio::awaitable<std::variant<std::string, Answer>> read_json_body(Request& request);

} // namespace caravell::http
