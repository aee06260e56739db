// Fuzzes the Content-Disposition builders: whatever the name, no CR, LF or NUL reaches the
// header, and the quoted file name ends where it should.
//
// Input: the first byte picks the disposition word (even: inline, odd: attachment); the rest
// is the file name.
#include "http/fields/content_disposition.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool holds_line_break_or_nul(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The quoted name after "filename=\"" closes at an unescaped quote that ends the value or is
// followed by the extended parameter.
void require_closed_quoted_name(std::string_view value) {
    const std::string_view opening = "filename=\"";
    const std::size_t start = value.find(opening);
    require(start != std::string_view::npos);
    std::size_t pos = start + opening.size();
    while (pos < value.size() && value[pos] != '"') {
        pos += value[pos] == '\\' ? 2 : 1;
    }
    require(pos < value.size());
    const std::string_view rest = value.substr(pos + 1);
    require(rest.empty() || rest.starts_with("; filename*=UTF-8''"));
}

bool travels_as_is(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '"' || c == '\\';
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view word = data[0] % 2 == 0 ? "inline" : "attachment";
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string asset = caravell::http::asset_disposition(word, name);
    require(!holds_line_break_or_nul(asset));
    require(asset.starts_with(word));
    require_closed_quoted_name(asset);

    const std::string download = caravell::http::download_disposition(name);
    require(!holds_line_break_or_nul(download));
    require_closed_quoted_name(download);
    if (travels_as_is(name)) {
        require(download == "attachment; filename=\"" + std::string(name) + "\"");
    }
    return 0;
}
