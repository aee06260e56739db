// Base64 decoding, four characters to three bytes.
#include "text/base64.hpp"

#include <cstdint>

namespace caravell::text {
namespace {

constexpr int not_in_alphabet = -1;

// The padding sign '=' is not in the alphabet here either, so one that the decoder has not
// stripped from the end makes the whole text fail.
int sextet_of(char c) noexcept {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return not_in_alphabet;
}

} // namespace

std::optional<std::string> decode_base64(std::string_view encoded) {
    if (encoded.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two signs are taken off. In "A===" the third stays among the digits, where sextet_of
    // refuses it.
    while (padding < 2 && encoded.size() > padding &&
           encoded[encoded.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string bytes;
    bytes.reserve(encoded.size() / 4 * 3);
    const auto digits = encoded.substr(0, encoded.size() - padding);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : digits) {
        const int sextet = sextet_of(c);
        if (sextet == not_in_alphabet) {
            return std::nullopt;
        }
        group = (group << 6U) | static_cast<std::uint32_t>(sextet);
        bits += 6;
        // Here `bits` counts the low bits of `group` not yet written out; older bits above them
        // are masked off or shifted away. In "TWE=", T (19) and W (22) make 1238 with 12 bits:
        // 1238 >> 4 is 77, "M", and 4 bits wait. E (4) then yields "a" and leaves two zero bits.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> static_cast<unsigned>(bits)) & 0xffU));
        }
    }
    // What is left of the last group must be zero bits, or two encodings would give one text.
    if ((group & ((1U << static_cast<unsigned>(bits)) - 1U)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace caravell::text
