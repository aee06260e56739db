// The status line and header block of an answer, written in one string so the head leaves in
// the same write (and the same packets) as the body.
#pragma once

#include "http/server/answer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace caravell::http {

/// Whether an answer with this status carries a Content-Length (not 1xx, 204 or 304).
bool announces_length(unsigned status);

/// "HTTP/1.x STATUS REASON", the answer's headers in their order, Content-Length when given,
/// and Connection when the version's default does not hold, ending with the empty line.
/// `version` is 10 or 11.
std::string response_head(const Answer& answer, unsigned version, bool keep_alive,
                          std::optional<std::uint64_t> content_length);

} // namespace caravell::http
