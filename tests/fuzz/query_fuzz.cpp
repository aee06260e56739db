// libFuzzer target for request-target splitting and form-urlencoded query decoding.
#include "http/fields/query.hpp"
#include "text/unicode.hpp"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caravell;
    const std::string_view target(reinterpret_cast<const char*>(data), size);

    // The path and the query string are the target cut at its first "?".
    const auto path = http::path_of(target);
    const auto query = http::query_of(target);
    check(path.find('?') == std::string_view::npos);
    if (path.size() == target.size()) {
        check(query.empty());
    } else {
        check(std::string(path) + "?" + std::string(query) == target);
    }

    // Every decoded key and value is valid UTF-8, and there is at most one pair per piece.
    const auto map = http::parse_query(query);
    check(map.size() <= static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);
    for (const auto& [key, value] : map) {
        check(text::is_valid_utf8(key));
        check(text::is_valid_utf8(value));
    }

    // Text without escapes, plus signs or bad UTF-8 decodes to itself.
    const auto decoded = http::decode_form_component(target);
    check(text::is_valid_utf8(decoded));
    if (target.find_first_of("%+") == std::string_view::npos && text::is_valid_utf8(target)) {
        check(decoded == target);
    }
    return 0;
}
