// The authority a request names for its server: its Host header, and the origin of the page
// that sent it.
#pragma once

#include <optional>
#include <string_view>

namespace caravell::http {

/// A Host header's parts, as written.
struct Authority {
    /// The host; an IPv6 literal keeps its brackets.
    std::string_view host;
    /// The port's digits; empty when there is none.
    std::string_view port;
};

/// The parts of the Host header value `value`; nothing when it is malformed: an unclosed
/// bracket, anything after it but a port, or a port that is not 1 to 5 digits.
std::optional<Authority> split_authority(std::string_view value);

/// True for "localhost" in any case, with or without the trailing dot of a full name.
bool is_localhost_name(std::string_view host) noexcept;

/// The authority of an http origin: what follows "http://" (the scheme in any case); nothing
/// for any other origin, "null" included.
std::optional<std::string_view> http_origin_authority(std::string_view origin);

} // namespace caravell::http
