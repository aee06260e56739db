// Base64 decoding (the standard alphabet, with padding), for header values that carry bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caravell::text {

/// The bytes that `encoded` stands for; nothing when it is not well-formed: a character outside
/// the alphabet, a length that is not a multiple of four, padding anywhere but at the end, or
/// bits left over in the last group. The empty text stands for no bytes.
std::optional<std::string> decode_base64(std::string_view encoded);

} // namespace caravell::text
