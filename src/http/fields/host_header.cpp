// Host headers and origins taken apart, for the guards of both servers.
#include "http/fields/host_header.hpp"

#include "text/ascii.hpp"

#include <algorithm>

namespace caravell::http {
namespace {

// Requires one to five digits, so an empty port fails and split_authority turns down "localhost:".
bool is_port(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool is_localhost_name(std::string_view host) noexcept {
    // Drops a single trailing dot, the DNS root, so "localhost." matches while "localhost.." does
    // not.
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return text::iequals(host, "localhost");
}

std::optional<Authority> split_authority(std::string_view value) {
    std::string_view host = value;
    std::string_view rest;
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The brackets stay in the host: "[::1]:8080" gives "[::1]" and "8080".
        host = value.substr(0, close + 1);
        rest = value.substr(close + 1);
    } else if (const auto colon = value.find(':'); colon != std::string_view::npos) {
        // Cuts at the first colon, so an unbracketed "::1" leaves "::1" as the rest, and its ":1"
        // fails the port check below.
        host = value.substr(0, colon);
        rest = value.substr(colon);
    }
    if (rest.empty()) {
        return Authority{host, {}};
    }
    // The colon test matters after a bracket, where "[::1]x" leaves "x".
    if (rest.front() != ':' || !is_port(rest.substr(1))) {
        return std::nullopt;
    }
    return Authority{host, rest.substr(1)};
}

// The result is a view into `origin`, valid only while that text lives, and is not split or
// checked here.
std::optional<std::string_view> http_origin_authority(std::string_view origin) {
    constexpr std::string_view scheme = "http://";
    if (origin.size() < scheme.size() || !text::iequals(origin.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    return origin.substr(scheme.size());
}

} // namespace caravell::http
