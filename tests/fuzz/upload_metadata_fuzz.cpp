// libFuzzer target for the Upload-Metadata header and the base64 decoding under it.
#include "sharing/resumable/upload_metadata.hpp"
#include "text/base64.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

/// The standard base64 text of `bytes`, with padding.
std::string encode_base64(std::string_view bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t j = 0; j < 3; ++j) {
            const auto byte = j < count ? static_cast<unsigned char>(bytes[i + j]) : 0U;
            group = (group << 8U) | byte;
        }
        for (std::size_t j = 0; j < 4; ++j) {
            text.push_back(j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3fU] : '=');
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caravell;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Only the one canonical text of some bytes decodes, and it decodes to those bytes.
    if (const auto bytes = text::decode_base64(input)) {
        check(encode_base64(*bytes) == input);
    }

    // An accepted header has a pair for each value it gives, and nothing bigger than itself.
    if (const auto metadata = sharing::parse_upload_metadata(input)) {
        const auto pairs =
            static_cast<std::size_t>(std::count(input.begin(), input.end(), ',')) + 1;
        check(metadata->filename.has_value() + metadata->folder.has_value() <= pairs);
        check(metadata->filename.value_or("").size() <= input.size());
        check(metadata->folder.value_or("").size() <= input.size());
    }
    return 0;
}
