// Request-target splitting and application/x-www-form-urlencoded query decoding.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace caravell::http {

/// Decoded query parameters; keys compare exactly and case-sensitively. Heterogeneous lookup
/// lets handlers search with a `std::string_view`.
using QueryMap = std::map<std::string, std::string, std::less<>>;

/// The path part of a request target: everything before the first "?" (all of it without one).
std::string_view path_of(std::string_view target) noexcept;

/// The query string of a request target: everything after the first "?", empty without one.
std::string_view query_of(std::string_view target) noexcept;

/// Decodes one form-urlencoded component: "+" becomes a space, then each "%" followed by two
/// hexadecimal digits becomes that byte; any other "%" stays as it is. Byte sequences that are
/// not valid UTF-8 afterwards are replaced by U+FFFD, so the result is always valid UTF-8.
std::string decode_form_component(std::string_view encoded);

/// Reads `query_string` (without the "?") as form-urlencoded pairs separated by "&". Empty
/// pieces are skipped, a piece without "=" is a key with an empty value, and a later duplicate
/// key replaces the earlier value. Never fails: malformed escapes and bad UTF-8 are kept as
/// decoded text with replacement characters.
QueryMap parse_query(std::string_view query_string);

/// The value of `key` in `query`; empty when the key is missing (or its value is).
std::string_view query_value(const QueryMap& query, std::string_view key);

} // namespace caravell::http
