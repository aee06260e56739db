// Small ASCII helpers shared by the parsers: case folding, comparison, trimming, hex digits.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace caravell::text {

/// `c` with A-Z mapped to a-z; every other byte unchanged.
constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with A-Z mapped to a-z; other bytes, UTF-8 included, unchanged.
inline std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return ascii_lower(c); });
    return lowered;
}

/// True when `a` and `b` are equal once A-Z are mapped to a-z.
constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

/// True for the optional white space of HTTP: space and horizontal tab.
constexpr bool is_ows(char c) noexcept {
    return c == ' ' || c == '\t';
}

/// `text` without any of the bytes `characters` at either end.
constexpr std::string_view trim(std::string_view text, std::string_view characters) noexcept {
    const auto begin = text.find_first_not_of(characters);
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

/// `text` without spaces and tabs (HTTP's optional white space) at either end.
constexpr std::string_view trim_ows(std::string_view text) noexcept {
    return trim(text, " \t");
}

/// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace caravell::text
