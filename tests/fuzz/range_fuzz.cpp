// Fuzzes the Range and conditional-header readers: no crash, and every answer stays in the file.
//
// Input: lines. The first is the file size in decimal; the others set one header each:
// "R:" Range, "M:" If-Match, "N:" If-None-Match, "S:" If-Modified-Since, "U:"
// If-Unmodified-Since, "T:" the modification time as seconds[.nanoseconds] ("-" for none),
// "E" Accept-Encoding present.
#include "http/fields/http_date.hpp"
#include "http/files/file_answer_plan.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace caravell::http;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Reads the leading digits and ignores the rest, so "12x" gives 12. The conversion result is not
// looked at: from_chars leaves the value at 0 when there is no digit or the number overflows.
std::uint64_t read_number(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Gives the first header whose name matches exactly, case included. A missing header gives
// nullopt, which equals no string, so the comparisons below fail on it too.
std::optional<std::string> header(const FilePlan& plan, std::string_view name) {
    for (const auto& [key, value] : plan.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Compares seconds rather than text, so an accepted date may be spelled differently from what the
// formatter writes.
void check_date(std::string_view text) {
    const auto seconds = parse_http_date(text);
    if (seconds && *seconds >= 0 && *seconds <= 253402300799) {
        require(parse_http_date(format_http_date(*seconds)) == seconds);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first_break = input.find('\n');
    FileFacts file;
    // Without a line break, first_break is npos: the whole input is then the size and no header
    // lines remain.
    file.size = read_number(input.substr(0, first_break));
    file.modified = caravell::platform::FileTime{1700000000, 0};
    input =
        first_break == std::string_view::npos ? std::string_view{} : input.substr(first_break + 1);

    FileRequest request;
    while (!input.empty()) {
        const std::size_t line_break = input.find('\n');
        const std::string_view line = input.substr(0, line_break);
        input = line_break == std::string_view::npos ? std::string_view{}
                                                     : input.substr(line_break + 1);
        // The length check matters because substr(2) throws on a line shorter than two characters.
        const std::string_view value = line.size() >= 2 ? line.substr(2) : std::string_view{};
        if (line.starts_with("R:")) {
            request.range = value;
        } else if (line.starts_with("M:")) {
            request.if_match = value;
        } else if (line.starts_with("N:")) {
            request.if_none_match = value;
        } else if (line.starts_with("S:")) {
            request.if_modified_since = value;
            check_date(value);
        } else if (line.starts_with("U:")) {
            request.if_unmodified_since = value;
            check_date(value);
        } else if (line.starts_with("T:")) {
            if (value == "-") {
                file.modified = caravell::platform::FileTime{-1, 0};
            } else {
                const std::size_t dot = value.find('.');
                // The shift halves the seconds so that the largest 64-bit value still fits the
                // signed type; only "-" gives a negative time. The digits after the dot are a
                // plain count of nanoseconds, kept below one second: "T:10.5" gives 5 seconds and
                // 5 nanoseconds.
                file.modified = caravell::platform::FileTime{
                    static_cast<std::int64_t>(read_number(value.substr(0, dot)) >> 1),
                    static_cast<std::uint32_t>(dot == std::string_view::npos
                                                   ? 0
                                                   : read_number(value.substr(dot + 1)) %
                                                         1000000000)};
            }
        } else if (line == "E") {
            request.has_accept_encoding = true;
        }
    }

    if (request.range) {
        const RangeSelection selection = select_byte_range(*request.range, file.size);
        if (selection.kind == RangeSelection::Kind::selected) {
            require(selection.length >= 1);
            require(selection.offset < file.size);
            // Written as a subtraction because offset + length could wrap around; the check before
            // it keeps the subtraction from wrapping.
            require(selection.length <= file.size - selection.offset);
        }
    }

    const FilePlan plan = plan_file_answer(file, request);
    // The length 3 is given explicitly, since the NUL would otherwise end the set of characters
    // early.
    for (const auto& [name, value] : plan.headers) {
        require(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    require(header(plan, "Accept-Ranges") == "bytes");
    // The tag is present exactly when the file has a modification time, that is, unless the last
    // "T:" line was "-".
    require(header(plan, "ETag").has_value() == (file.modified.seconds >= 0));
    switch (plan.status) {
    case 200:
        require(plan.send_body && plan.offset == 0 && plan.length == file.size);
        break;
    case 206:
        require(plan.send_body && plan.length >= 1 && plan.offset < file.size);
        require(plan.length <= file.size - plan.offset);
        // A range that covers the whole file may not be answered as partial.
        require(plan.offset != 0 || plan.length != file.size);
        // The last position is inclusive: offset 2 and length 3 in a file of 10 give "bytes
        // 2-4/10". The length of at least 1, checked above, keeps the end from falling before the
        // start.
        require(header(plan, "Content-Range") == "bytes " + std::to_string(plan.offset) + "-" +
                                                     std::to_string(plan.offset + plan.length - 1) +
                                                     "/" + std::to_string(file.size));
        break;
    case 416:
        require(header(plan, "Content-Range") == "bytes */" + std::to_string(file.size));
        [[fallthrough]];
    case 304:
    case 400:
    case 412:
        require(!plan.send_body && plan.length == 0);
        // 400 and 416 may only answer a request with a Range header; 304 and 412 can come without
        // one.
        require(plan.status == 304 || plan.status == 412 || request.range.has_value());
        break;
    default:
        require(false);
    }
    return 0;
}
