// Content-Type parsing, limited to what the JSON body check needs.
#include "http/fields/content_type.hpp"

#include "text/ascii.hpp"

#include <algorithm>

namespace caravell::http {
namespace {

bool is_token_char(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return others.find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) noexcept {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

} // namespace

bool is_json_content_type(std::string_view content_type_header) noexcept {
    const auto essence =
        text::trim_ows(content_type_header.substr(0, content_type_header.find(';')));
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    const auto type = essence.substr(0, slash);
    const auto subtype = essence.substr(slash + 1);
    if (!is_token(type) || !is_token(subtype)) {
        return false;
    }
    constexpr std::string_view suffix = "+json";
    if (text::iequals(subtype, "json")) {
        return true;
    }
    // "+json" alone names no base type, so it is not a structured-syntax suffix.
    return subtype.size() > suffix.size() &&
           text::iequals(subtype.substr(subtype.size() - suffix.size()), suffix);
}

} // namespace caravell::http
