// Form-urlencoded query decoding over the shared UTF-8 repair.
#include "http/fields/query.hpp"

#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace caravell::http {

// Splits a request target at its first "?" and turns the query part into a map of decoded keys and
// values. parse_query cuts the raw text at "&" and "=" before decode_form_component sees either
// side, so an escaped separator such as "%26" stays data. The map owns its strings, while the
// other lookups return views into the target or the map, which must outlive them.
std::string_view path_of(std::string_view target) noexcept {
    return target.substr(0, target.find('?'));
}

std::string_view query_of(std::string_view target) noexcept {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

std::string decode_form_component(std::string_view encoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes.push_back(' ');
            continue;
        }
        // Both digits must exist before they are read; a trailing "%4" falls through and is kept
        // literally.
        if (c == '%' && encoded.size() - i > 2) {
            const int high = text::hex_digit_value(encoded[i + 1]);
            const int low = text::hex_digit_value(encoded[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(c);
    }
    // Repair waits for the whole component because one character may span several escapes:
    // "%C3%A9" is two bytes but one letter.
    return text::repair_utf8(bytes);
}

QueryMap parse_query(std::string_view query_string) {
    QueryMap map;
    while (!query_string.empty()) {
        const auto amp = query_string.find('&');
        const auto piece = query_string.substr(0, amp);
        query_string =
            amp == std::string_view::npos ? std::string_view{} : query_string.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        // The first "=" splits the pair, so "a=b=c" gives key "a" and value "b=c".
        const auto eq = piece.find('=');
        auto key = decode_form_component(piece.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::string{}
                                                  : decode_form_component(piece.substr(eq + 1));
        map.insert_or_assign(std::move(key), std::move(value));
    }
    return map;
}

std::string_view query_value(const QueryMap& query, std::string_view key) {
    const auto it = query.find(key);
    return it == query.end() ? std::string_view{} : std::string_view(it->second);
}

} // namespace caravell::http
