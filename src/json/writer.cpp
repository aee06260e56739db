// Number and string forms of the JSON writer, and the writer's nesting and member order.
#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace caravell::json {
namespace {

// Longest shortest-round-trip scientific text of a double: "-1.2345678901234567e-308".
constexpr std::size_t max_scientific_chars = 32;

// Exponents of the plain notation: 1e-5 <= |v| < 1e16. Deciding on the decimal exponent of
// the shortest digits is the same as comparing the value itself, since both bounds are exact
// shortest forms of doubles.
constexpr int min_plain_exponent = -5;
// 1e15 has exponent 15 and comes out as "1000000000000000.0"; 1e16 is one step past the limit and
// comes out as "1e16".
constexpr int max_plain_exponent = 15;

// The cast matters where plain char is signed: a byte of 0x80 or more would be negative, hence
// below 0x20, and the bytes of multi-byte UTF-8 characters would be escaped one by one.
bool needs_escape(char c) noexcept {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

void append_escape(std::string& out, char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    constexpr std::string_view hex_digits = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\u00";
    out += hex_digits[byte >> 4U];
    out += hex_digits[byte & 0x0FU];
}

} // namespace

// Takes digits and exponent from std::to_chars, then places the decimal point itself. Plain
// notation always carries a point, so a whole double such as 3 is written "3.0" and stays distinct
// from an integer. NaN and the infinities have no JSON form and become null.
void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0.0) {
        // Negative zero equals 0.0, so only the sign bit tells the two apart.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }

    // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)XX, then laid out anew.
    std::array<char, max_scientific_chars> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    assert(result.ec == std::errc() && "a finite double always fits the buffer");
    std::string_view scientific(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    const auto e_pos = scientific.find('e');
    const std::string_view mantissa = scientific.substr(0, e_pos);
    std::string_view exponent_text = scientific.substr(e_pos + 1);
    const bool negative_exponent = exponent_text.front() == '-';
    // std::from_chars rejects a leading '+', so the sign has to go before the number is parsed;
    // leading zeros as in "05" do no harm.
    exponent_text.remove_prefix(1); // the sign, always present
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent) {
        exponent = -exponent;
    }

    // The significant digits without the point.
    std::array<char, max_scientific_chars> digit_buffer{};
    std::size_t digit_count = 0;
    for (const char c : mantissa) {
        if (c != '.') {
            digit_buffer[digit_count++] = c;
        }
    }
    const std::string_view digits(digit_buffer.data(), digit_count);

    if (exponent >= min_plain_exponent && exponent <= max_plain_exponent) {
        if (exponent >= 0) {
            // The first digit stands for 10^exponent, so exponent + 1 digits precede the point.
            // 1234.5 has digits "12345" and exponent 3, which splits after four digits; 1500 has
            // digits "15" and exponent 3, so two zeros are added, giving "1500.0".
            const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integer_digits) {
                out += digits;
                out.append(integer_digits - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, integer_digits);
                out += '.';
                out += digits.substr(integer_digits);
            }
        } else {
            out += "0.";
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros follow the
            // point.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }

    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    if (exponent < 0) {
        out += '-';
    }
    // The cast picks an overload, since an int converts equally well to the signed and the
    // unsigned one. The exponent is written without padding or plus sign: 1.5e-7, not 1.5e-07.
    append_integer(out, static_cast<std::int64_t>(std::abs(exponent)));
}

std::string format_double(double value) {
    std::string text;
    append_double(text, value);
    return text;
}

void append_integer(std::string& out, std::int64_t value) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room and its error code is not looked at.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void append_integer(std::string& out, std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void append_string(std::string& out, std::string_view utf8) {
    out += '"';
    // Copy runs of plain bytes in one go; most texts have nothing to escape.
    std::size_t run_start = 0;
    // `run_start` marks the first byte not yet copied. For a"b the quote at index 1 flushes "a",
    // writes the escape and moves `run_start` to 2; the append after the loop then copies "b".
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (needs_escape(utf8[i])) {
            out.append(utf8.data() + run_start, i - run_start);
            append_escape(out, utf8[i]);
            run_start = i + 1;
        }
    }
    out.append(utf8.data() + run_start, utf8.size() - run_start);
    out += '"';
}

// Must run before any value or opening bracket is written. In an array it writes the separating
// comma; in an object `key` has already done so, and only the pending-key flag is cleared.
void Writer::before_value() {
    if (frames_.empty()) {
        assert(out_.empty() && "a writer holds one top-level value");
        return;
    }
    Frame& frame = frames_.back();
    if (frame.kind == Kind::array) {
        if (!frame.empty) {
            out_ += ',';
        }
        frame.empty = false;
        return;
    }
    assert(expect_value_after_key_ && "a member value needs its key first");
    expect_value_after_key_ = false;
}

Writer& Writer::begin_container(Kind kind, char opening) {
    before_value();
    // The parent's comma must already be written and the bracket not yet, so that the recorded
    // offset is that of the bracket itself; `sort_members` starts one past it.
    frames_.push_back(Frame{kind, true, out_.size(), {}});
    out_ += opening;
    return *this;
}

Writer& Writer::begin_sorted_object() {
    return begin_container(Kind::sorted_object, '{');
}

Writer& Writer::begin_record() {
    return begin_container(Kind::record, '{');
}

Writer& Writer::end_object() {
    assert(!frames_.empty() && frames_.back().kind != Kind::array && "no object to end");
    assert(!expect_value_after_key_ && "a key without its value");
    if (frames_.back().kind == Kind::sorted_object) {
        // Sorting has to come before the closing brace, because the last member is taken to end at
        // the current end of the text, and before the frame with its member list is popped.
        sort_members(frames_.back());
    }
    frames_.pop_back();
    out_ += '}';
    return *this;
}

Writer& Writer::begin_array() {
    return begin_container(Kind::array, '[');
}

Writer& Writer::end_array() {
    assert(!frames_.empty() && frames_.back().kind == Kind::array && "no array to end");
    frames_.pop_back();
    out_ += ']';
    return *this;
}

Writer& Writer::key(std::string_view name) {
    assert(!frames_.empty() && frames_.back().kind != Kind::array && "a key outside an object");
    assert(!expect_value_after_key_ && "two keys in a row");
    Frame& frame = frames_.back();
    if (!frame.empty) {
        out_ += ',';
    }
    frame.empty = false;
    if (frame.kind == Kind::sorted_object) {
        // Recorded after the comma and before the quoted name, so the offset points at the key's
        // opening quote. The name is kept unescaped, and sorting compares that form.
        frame.members.push_back(SortedMember{std::string(name), out_.size()});
    }
    append_string(out_, name);
    out_ += ':';
    expect_value_after_key_ = true;
    return *this;
}

// Reorders the finished text of one object in place. Inner objects close first, and the rearranged
// text keeps its length, so offsets held by the enclosing frames stay valid.
void Writer::sort_members(const Frame& frame) {
    const auto& members = frame.members;
    const auto by_name = [](const SortedMember& a, const SortedMember& b) {
        return a.name < b.name; // std::string compares as unsigned bytes
    };
    if (std::is_sorted(members.begin(), members.end(), by_name)) {
        return;
    }
    // Members are separated by exactly one comma, so member i ends where member i + 1 begins,
    // less one; the last ends at the current end of the text.
    struct Span {
        const std::string* name;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Span> spans;
    spans.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // In {"b":1,"a":2 the members begin at 1 and 7, so "b" spans 1 to 6, leaving out the comma
        // at 6, and "a" spans 7 to 12.
        const std::size_t end = i + 1 < members.size() ? members[i + 1].begin - 1 : out_.size();
        spans.push_back(Span{&members[i].name, members[i].begin, end});
    }
    // Stable, so members with the same name all remain, in the order they were written.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return *a.name < *b.name; });
    const std::size_t region_begin = frame.open_offset + 1;
    std::string sorted;
    sorted.reserve(out_.size() - region_begin);
    for (const Span& span : spans) {
        // An empty result reliably means the first member, since each span holds at least a quoted
        // key and its colon.
        if (!sorted.empty()) {
            sorted += ',';
        }
        sorted.append(out_, span.begin, span.end - span.begin);
    }
    out_.replace(region_begin, out_.size() - region_begin, sorted);
}

Writer& Writer::value(std::string_view text) {
    before_value();
    append_string(out_, text);
    return *this;
}

Writer& Writer::value(bool flag) {
    before_value();
    out_ += flag ? "true" : "false";
    return *this;
}

Writer& Writer::value(std::nullptr_t) {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::value(double number) {
    before_value();
    append_double(out_, number);
    return *this;
}

Writer& Writer::value(std::int64_t number) {
    before_value();
    append_integer(out_, number);
    return *this;
}

Writer& Writer::value(std::uint64_t number) {
    before_value();
    append_integer(out_, number);
    return *this;
}

std::string Writer::take() {
    assert(frames_.empty() && "every container must be ended before the text is taken");
    std::string text = std::move(out_);
    // A moved-from string has unspecified content; clearing it lets the writer start another
    // top-level value.
    out_.clear();
    return text;
}

// "error" already sorts before "success", so ending the object finds the members in order and
// moves no text.
std::string failure_object(std::string_view message) {
    return Writer()
        .begin_sorted_object()
        .member("error", message)
        .member("success", false)
        .end_object()
        .take();
}

std::string success_object() {
    return Writer().begin_sorted_object().member("success", true).end_object().take();
}

} // namespace caravell::json
