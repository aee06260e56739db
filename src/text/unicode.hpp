// Unicode text helpers over UTF-8: repair, white-space trimming, lower-casing, digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace caravell::text {

/// Returns `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD, one replacement per
/// maximal ill-formed subpart (the usual "lossy" decoding of browsers and Rust).
std::string repair_utf8(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

/// One code point decoded from well-formed UTF-8: its value and its length in bytes.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};

/// Decodes the code point that starts at `offset`. Ill-formed input yields U+FFFD with the
/// length of the ill-formed subpart, so a loop over any bytes always advances.
CodePoint code_point_at(std::string_view utf8, std::size_t offset) noexcept;

/// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

/// True for the Unicode decimal digits (general category Nd), not only 0 to 9.
bool is_decimal_digit(char32_t c) noexcept;

/// `utf8` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view utf8) noexcept;

/// The full Unicode lower-case mapping of `utf8` (language-independent, final sigma included).
std::string to_lower(std::string_view utf8);

/// The form under which Windows and macOS folders take two names for one: NFC (as macOS
/// compares), then full Unicode case folding (as both ignore case), then NFC again. Two names
/// with equal keys cannot lie side by side there.
std::string caseless_key(std::string_view utf8);

} // namespace caravell::text
