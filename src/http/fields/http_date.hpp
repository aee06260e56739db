// HTTP dates: IMF-fixdate formatting and parsing of the three forms HTTP/1.1 accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace caravell::http {

/// Formats `seconds_since_1970` as an IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
/// The form has a four-digit year, so values outside 1970-01-01 to 9999-12-31 23:59:59 are
/// clamped to those two ends.
std::string format_http_date(std::int64_t seconds_since_1970);

/// Parses an HTTP-date in any of its three forms: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37
/// GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT", two-digit years 70-99 in the 1900s and
/// 00-69 in the 2000s) and asctime ("Sun Nov  6 08:49:37 1994"). Names are case-sensitive, as
/// the grammar has them; a weekday that does not fit the date is tolerated. White space around
/// the value is ignored. Anything else, or a date that does not exist (31 April), gives nullopt.
/// The result is in seconds since 1970 and is negative for earlier dates.
std::optional<std::int64_t> parse_http_date(std::string_view text) noexcept;

} // namespace caravell::http
