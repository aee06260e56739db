// Content-Disposition values with quoted, escaped and RFC 5987-encoded file names.
#include "http/fields/content_disposition.hpp"

#include <algorithm>

namespace caravell::http {
namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";

void append_percent_encoded(std::string& out, unsigned char byte) {
    out += '%';
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0f];
}

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// attr-char of RFC 5987: ALPHA, DIGIT and !#$&+-.^_`|~ travel as they are.
bool is_attr_char(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9')) {
        return true;
    }
    constexpr std::string_view marks = "!#$&+-.^_`|~";
    return marks.find(static_cast<char>(byte)) != std::string_view::npos;
}

// "; filename*=UTF-8''" and the name in RFC 5987 extended-value form.
void append_extended_filename(std::string& out, std::string_view name) {
    out += "; filename*=UTF-8''";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_attr_char(byte)) {
            out += c;
        } else {
            append_percent_encoded(out, byte);
        }
    }
}

// "WORD; filename=..." with the name as it is when it can travel so, else escaped and then
// given exactly in RFC 5987 form.
std::string stored_file_disposition(std::string_view disposition_word,
                                    std::string_view original_name) {
    const bool travels_as_is = std::none_of(original_name.begin(), original_name.end(), [](char c) {
        return is_control(static_cast<unsigned char>(c)) || c == '"' || c == '\\';
    });
    std::string out(disposition_word);
    out += "; filename=\"";
    if (travels_as_is) {
        out += original_name;
        out += '"';
        return out;
    }
    for (const char c : original_name) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_control(byte)) {
            append_percent_encoded(out, byte);
        } else {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
    }
    out += '"';
    // The quoted form above had to alter the name; this parameter carries it exactly.
    append_extended_filename(out, original_name);
    return out;
}

} // namespace

std::string asset_disposition(std::string_view disposition_word, std::string_view file_name) {
    std::string out(disposition_word);
    out += "; filename=\"";
    for (const char c : file_name) {
        const auto byte = static_cast<unsigned char>(c);
        // Line breaks, and NUL, 0x0E and 0x0F, would still be raw control bytes behind a
        // backslash, so they are percent-encoded instead.
        if ((byte >= 0x0a && byte <= 0x0d) || byte == 0x00 || byte == 0x0e || byte == 0x0f) {
            append_percent_encoded(out, byte);
        } else if (c == '"' || c == '\\' || (byte <= 0x08) || (byte >= 0x10 && byte <= 0x1f) ||
                   byte == 0x7f) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    out += '"';
    if (!is_ascii(file_name)) {
        append_extended_filename(out, file_name);
    }
    return out;
}

std::string download_disposition(std::string_view original_name) {
    return stored_file_disposition("attachment", original_name);
}

std::string preview_disposition(std::string_view original_name) {
    return stored_file_disposition("inline", original_name);
}

} // namespace caravell::http
