// Unicode text helpers, on ICU's character properties and case mapping.
#include "text/unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace caravell::text {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    [[maybe_unused]] UBool error = false; // cannot happen: the buffer holds any code point
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (error) {
        return;
    }
    out.append(buffer, static_cast<std::size_t>(length));
}

} // namespace

// `offset` must lie below the size, because U8_NEXT reads a byte before it compares the index with
// the length. The loops here test that before each call.
CodePoint code_point_at(std::string_view utf8, std::size_t offset) noexcept {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    auto index = static_cast<std::int32_t>(offset);
    const auto length = static_cast<std::int32_t>(utf8.size());
    UChar32 c = 0;
    // U8_NEXT stops an ill-formed sequence at its maximal subpart and returns a negative value.
    U8_NEXT(bytes, index, length, c);
    const auto consumed = static_cast<std::size_t>(index) - offset;
    // A U+FFFD really present in the text gives the same value as an ill-formed sequence, so a
    // caller that must tell them apart has to look at the bytes, as repair_utf8 does.
    return {c < 0 ? replacement_character : static_cast<char32_t>(c), consumed};
}

std::string repair_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD, so the result
    // can become longer than the input.
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto cp = code_point_at(bytes, i);
        // For E2 82 followed by "A", the decoder reports U+FFFD with length 2. Those bytes are not
        // the encoding of U+FFFD, so one replacement stands for both and the loop goes on at "A".
        const bool ill_formed =
            cp.value == replacement_character && bytes.substr(i, cp.length) != "\xEF\xBF\xBD";
        if (ill_formed) {
            append_utf8(out, replacement_character);
        } else {
            out.append(bytes.substr(i, cp.length));
        }
        i += cp.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t index = 0;
    while (index < length) {
        // A byte below 0x80 is a whole character by itself and needs no decoding.
        if (data[index] < 0x80) {
            ++index;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

bool is_white_space(char32_t c) noexcept {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_decimal_digit(char32_t c) noexcept {
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// The result is a view into `utf8` and lives no longer than its bytes. Ill-formed bytes decode to
// U+FFFD, which is not white space, so they are kept and stop the trimming.
std::string_view trim_white_space(std::string_view utf8) noexcept {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const auto cp = code_point_at(utf8, begin);
        if (!is_white_space(cp.value)) {
            break;
        }
        begin += cp.length;
    }
    // `end` moves past each character that is not white space, so inner spaces stay and trailing
    // ones fall off: "  a b " gives begin 2 and end 5. Text that is all white space leaves both at
    // its size, and the result is empty.
    std::size_t end = begin;
    for (std::size_t i = begin; i < utf8.size();) {
        const auto cp = code_point_at(utf8, i);
        i += cp.length;
        if (!is_white_space(cp.value)) {
            end = i;
        }
    }
    return utf8.substr(begin, end - begin);
}

std::string to_lower(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    // Lower-casing can lengthen UTF-8: U+023A takes two bytes, its lower-case form U+2C65 three.
    // The spare bytes let a few such characters fit at the first attempt.
    std::string out(utf8.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions do nothing when handed a failed status, so the overflow of the first
        // attempt must be cleared before the second.
        status = U_ZERO_ERROR;
        const auto written =
            ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                 utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
        // On overflow ICU still returns the full length needed, so the second attempt has a buffer
        // of exactly that size. The missing room for a terminating zero is then only a warning,
        // which U_FAILURE does not count.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(written));
            continue;
        }
        if (U_FAILURE(status)) {
            return std::string(utf8);
        }
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return std::string(utf8);
}

std::string caseless_key(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return to_lower(utf8);
    }
    const auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // Composing first makes "e" plus U+0301 the same as U+00E9. Full folding may change the
    // length: "ß" becomes "ss". A failure in either normalization stays in `status`, so one test
    // after both is enough.
    auto folded = nfc->normalize(text, status).foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can take composed characters apart, as U+01F0 becomes "j" plus U+030C; this pass
    // joins them again.
    const auto key = nfc->normalize(folded, status);
    if (U_FAILURE(status)) {
        return to_lower(utf8);
    }
    std::string out;
    key.toUTF8String(out);
    return out;
}

} // namespace caravell::text
