// Content-Disposition values that name a file, safe to send whatever bytes the name holds.
#pragma once

#include <string>
#include <string_view>

namespace caravell::http {

/// The disposition of a static asset: `disposition_word` ("inline" or "attachment"), then
/// "; filename=" and `file_name` in double quotes. In the name, line feed, vertical tab, form
/// feed and carriage return become %0A, %0B, %0C, %0D, and NUL, 0x0E and 0x0F become %00, %0E,
/// %0F; the double quote, the backslash and the control characters 0x01-0x08, 0x10-0x1F and
/// 0x7F get a backslash in front; a tab stays as it is. A name with bytes outside ASCII is followed
/// by
/// "; filename*=UTF-8''" and the name percent-encoded (RFC 5987). The result never holds CR,
/// LF or NUL.
std::string asset_disposition(std::string_view disposition_word, std::string_view file_name);

/// The disposition of a download: "attachment; filename=" and `original_name` in double
/// quotes, its bytes unchanged (UTF-8 included), when the name can travel in a header value as
/// it is: no control characters, no double quote, no backslash. Any other name is written with
/// a backslash before each double quote and backslash and its control characters
/// percent-encoded, followed by "; filename*=UTF-8''" and the exact name percent-encoded, so the
/// result never holds CR, LF, NUL or an unescaped quote.
std::string download_disposition(std::string_view original_name);

/// The disposition of a stored file shown in the browser: as download_disposition, with
/// "inline" in place of "attachment", so that saving it keeps `original_name`.
std::string preview_disposition(std::string_view original_name);

} // namespace caravell::http
