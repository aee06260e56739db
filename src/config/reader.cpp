// The settings reader: a SAX handler over Boost.JSON that sees integers, floats, duplicate
// keys and member order as they are written.
#include "config/reader.hpp"

#include "json/writer.hpp"
#include "text/unicode.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace caravell::config {
namespace {

namespace bj = boost::json;

// The enumerator values serve as indexes into field_names and seen_ and as positions in the array
// form, so their order must match the declaration order of Config. `none` comes last, equals
// field_count and must never be used as an index.
enum class Field : std::uint8_t {
    storage_limit_gb,
    file_expiration_hours,
    max_upload_bytes,
    bind_host,
    port,
    none,
};

constexpr std::size_t field_count = 5;
constexpr std::array<std::string_view, field_count> field_names = {
    "storage_limit_gb", "file_expiration_hours", "max_upload_bytes", "bind_host", "port",
};

// Nesting deeper than this is refused; unknown values are skipped whatever their shape, but
// without a bound a hostile body could make the parser's stack grow without end.
constexpr std::size_t max_nesting_depth = 128;

// Matches the whole key exactly, case included. The position found is the enumerator, so "port" at
// index 4 becomes Field::port.
Field field_named(std::string_view key) noexcept {
    for (std::size_t i = 0; i < field_count; ++i) {
        if (field_names[i] == key) {
            return static_cast<Field>(i);
        }
    }
    return Field::none;
}

std::string_view expected_for(Field field) noexcept {
    switch (field) {
    case Field::storage_limit_gb:
    case Field::file_expiration_hours:
        return "a number";
    case Field::max_upload_bytes:
        return "a signed 64-bit integer";
    case Field::bind_host:
        return "a string";
    case Field::port:
        return "an integer from 0 to 65535";
    case Field::none:
        break;
    }
    // Reached for Field::none, which the handler passes when the top-level value itself has the
    // wrong type.
    return "a configuration object or array";
}

// A number written without fraction or exponent is an integer, however large.
bool is_integer_text(std::string_view number) noexcept {
    return number.find_first_of(".eE") == std::string_view::npos;
}

bool is_json_white_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view bytes) noexcept {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t offset = 0;
    // For the bytes 'a' 0xFF, the ASCII branch steps over offset 0, then decoding at offset 1
    // yields U+FFFD without its own three bytes there, so 1 is returned.
    while (offset < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[offset]);
        if (c < 0x80) {
            ++offset;
            continue;
        }
        const text::CodePoint cp = text::code_point_at(bytes, offset);
        // U+FFFD also stands for ill-formed input: only its own three bytes are genuine.
        if (cp.value == 0xFFFD && bytes.substr(offset, replacement.size()) != replacement) {
            return offset;
        }
        offset += cp.length;
    }
    return std::string_view::npos;
}

// Receives the parser's events and fills a Config. Depth 0 is outside every container, depth 1
// inside the top-level object or array, where the field values live.
class ConfigHandler {
public:
    // Boost's basic_parser reads these four limits from its handler type. The largest size_t means
    // that length alone never refuses a text.
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

    // Starts out with the defaults and is overwritten value by value, which is how absent fields
    // keep them. After a failed parse it may be half filled, so read_config takes it only on
    // success.
    Config config;
    // Why the handler stopped the parse; empty while all is well.
    std::string problem;

    bool on_document_begin(bj::error_code& /*ec*/) { return true; }
    bool on_document_end(bj::error_code& /*ec*/) { return true; }

    bool on_object_begin(bj::error_code& ec) { return on_container_begin(Top::object, ec); }
    bool on_object_end(std::size_t /*n*/, bj::error_code& /*ec*/) {
        --depth_;
        return true;
    }
    bool on_array_begin(bj::error_code& ec) { return on_container_begin(Top::array, ec); }
    bool on_array_end(std::size_t /*n*/, bj::error_code& /*ec*/) {
        --depth_;
        return true;
    }

    bool on_key_part(bj::string_view part, std::size_t /*n*/, bj::error_code& /*ec*/) {
        // A long or escaped key can arrive in several pieces. Those of nested objects are dropped,
        // as they can never name a field.
        if (depth_ == 1) {
            key_.append(part.data(), part.size());
        }
        return true;
    }
    bool on_key(bj::string_view part, std::size_t /*n*/, bj::error_code& ec) {
        // In {"x": {"port": 1}} the inner key is seen at depth 2 and ignored, so it neither sets
        // the port nor counts as a duplicate.
        if (depth_ != 1) {
            return true;
        }
        key_.append(part.data(), part.size());
        // The key is complete only here. The field found waits in target_ until the first event of
        // its value takes it.
        target_ = field_named(key_);
        key_.clear();
        if (target_ == Field::none) {
            return true;
        }
        // Only known fields are tracked, so an unknown key may repeat. A repeated field fails at
        // its key, before its second value is looked at.
        auto& seen = seen_[static_cast<std::size_t>(target_)];
        if (seen) {
            return fail(ec, "duplicate field `" +
                                std::string(field_names[static_cast<std::size_t>(target_)]) + "`");
        }
        seen = true;
        return true;
    }

    bool on_string_part(bj::string_view part, std::size_t /*n*/, bj::error_code& /*ec*/) {
        if (collecting()) {
            string_.append(part.data(), part.size());
        }
        return true;
    }
    bool on_string(bj::string_view part, std::size_t /*n*/, bj::error_code& ec) {
        // The whole document is one string. There is no field to take, and the last piece is added
        // so that the error quotes the full text.
        if (depth_ == 0) {
            string_.append(part.data(), part.size());
            std::string found = "string ";
            json::append_string(found, string_);
            return fail_type(ec, Field::none, found);
        }
        // Taking the target comes first, because that call is what sets too_long_ for a sixth
        // array value.
        const Field field = take_target();
        if (too_long_) {
            return fail_too_long(ec);
        }
        // A skipped string was never collected by on_string_part, so string_ is still empty and
        // needs no clearing.
        if (field == Field::none) {
            return true;
        }
        string_.append(part.data(), part.size());
        std::string value = std::move(string_);
        string_.clear();
        if (field != Field::bind_host) {
            // The value is quoted as a JSON string, so control characters in it appear escaped in
            // the message.
            std::string found = "string ";
            json::append_string(found, value);
            return fail_type(ec, field, found);
        }
        config.bind_host = std::move(value);
        return true;
    }

    bool on_number_part(bj::string_view part, bj::error_code& /*ec*/) {
        number_.append(part.data(), part.size());
        return true;
    }
    bool on_int64(std::int64_t value, bj::string_view part, bj::error_code& ec) {
        // Done before any return so that number_ is empty for the next number, even if this one is
        // skipped. The text also lets messages show the number as it was written.
        const std::string text = finish_number(part);
        if (depth_ == 0) {
            return fail_type(ec, Field::none, "integer `" + text + "`");
        }
        const Field field = take_target();
        if (too_long_) {
            return fail_too_long(ec);
        }
        switch (field) {
        case Field::storage_limit_gb:
        case Field::file_expiration_hours:
            // The conversion rounds to the nearest double.
            return set_double(field, static_cast<double>(value));
        case Field::max_upload_bytes:
            config.max_upload_bytes = value;
            return true;
        case Field::port:
            // An integer outside the range, such as -1 or 65536, is reported as an invalid value.
            // An invalid type is kept for things that are not integers at all.
            if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) {
                return fail_value(ec, field, "integer `" + text + "`");
            }
            config.port = static_cast<std::uint16_t>(value);
            return true;
        case Field::bind_host:
            return fail_type(ec, field, "integer `" + text + "`");
        case Field::none:
            break;
        }
        return true;
    }
    bool on_uint64(std::uint64_t value, bj::string_view part, bj::error_code& ec) {
        // Only integers above the signed 64-bit range arrive here.
        const std::string text = finish_number(part);
        if (depth_ == 0) {
            return fail_type(ec, Field::none, "integer `" + text + "`");
        }
        const Field field = take_target();
        if (too_long_) {
            return fail_too_long(ec);
        }
        switch (field) {
        case Field::storage_limit_gb:
        case Field::file_expiration_hours:
            // 9223372036854775808 is accepted here as a double, though the same text is refused
            // for max_upload_bytes just below.
            return set_double(field, static_cast<double>(value));
        case Field::max_upload_bytes:
        case Field::port:
            return fail_value(ec, field, "integer `" + text + "`");
        case Field::bind_host:
            return fail_type(ec, field, "integer `" + text + "`");
        case Field::none:
            break;
        }
        return true;
    }
    bool on_double(double approximate, bj::string_view part, bj::error_code& ec) {
        const std::string text = finish_number(part);
        // Integers beyond the 64-bit ranges arrive here too; they stay integers for the checks.
        const bool integer = is_integer_text(text);
        const std::string found = (integer ? "integer `" : "floating point `") + text + "`";
        if (depth_ == 0) {
            return fail_type(ec, Field::none, found);
        }
        const Field field = take_target();
        if (too_long_) {
            return fail_too_long(ec);
        }
        switch (field) {
        case Field::storage_limit_gb:
        case Field::file_expiration_hours: {
            // Boost computes an approximation; the standard conversion rounds correctly.
            double value = 0.0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars reports overflow and underflow with the same code and leaves `value`
            // untouched, so the size of Boost's approximation tells them apart. 1e999 is refused,
            // while 1e-999 becomes 0.
            if (result.ec == std::errc::result_out_of_range) {
                if (std::abs(approximate) >= 1.0) {
                    return fail(ec, "number `" + text + "` is out of the range of a double");
                }
                // Too small to represent: it reads as zero, keeping its sign.
                value = text.front() == '-' ? -0.0 : 0.0;
            }
            return set_double(field, value);
        }
        case Field::max_upload_bytes:
        case Field::port:
            // For the port, 99999999999999999999 is an invalid value, being an integer out of
            // range, but 1e3 is an invalid type because its exponent makes it a floating point
            // number.
            return integer ? fail_value(ec, field, found) : fail_type(ec, field, found);
        case Field::bind_host:
            return fail_type(ec, field, found);
        case Field::none:
            break;
        }
        return true;
    }

    bool on_bool(bool value, bj::error_code& ec) {
        // No field accepts a boolean or null, so the value matters only for the wording of the
        // error.
        return on_literal(value ? "boolean `true`" : "boolean `false`", ec);
    }
    bool on_null(bj::error_code& ec) { return on_literal("null", ec); }

    // Comments are not allowed by the parse options, so these are never called.
    bool on_comment_part(bj::string_view /*s*/, bj::error_code& /*ec*/) { return true; }
    bool on_comment(bj::string_view /*s*/, bj::error_code& /*ec*/) { return true; }

private:
    enum class Top : std::uint8_t { none, object, array };

    bool on_container_begin(Top kind, bj::error_code& ec) {
        // The top-level container is not a field value. It only fixes whether fields are found by
        // key or by position.
        if (depth_ == 0) {
            top_ = kind;
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            // A container directly inside the top level takes up a field or an array position like
            // any other value. No field accepts one, so it passes only under an unknown key.
            const Field field = take_target();
            if (too_long_) {
                return fail_too_long(ec);
            }
            if (field != Field::none) {
                return fail_type(ec, field, kind == Top::object ? "object" : "array");
            }
        }
        // From depth 2 on, take_target yields none for everything, so the content of a skipped
        // value is parsed for syntax and otherwise ignored.
        ++depth_;
        return true;
    }

    bool on_literal(std::string_view found, bj::error_code& ec) {
        if (depth_ == 0) {
            return fail_type(ec, Field::none, found);
        }
        const Field field = take_target();
        if (too_long_) {
            return fail_too_long(ec);
        }
        // Under an unknown key or inside a skipped value, literals are fine.
        if (field == Field::none) {
            return true;
        }
        return fail_type(ec, field, found);
    }

    // The field that the value now starting at depth 1 belongs to, if any.
    Field take_target() {
        // Must be called exactly once for each value at depth 1, since it uses up the pending key
        // or advances the array position. Nested values change neither.
        if (depth_ != 1) {
            return Field::none;
        }
        if (top_ == Top::object) {
            return std::exchange(target_, Field::none);
        }
        // In [5, 24] the first value gets index 0 and sets storage_limit_gb, the second gets index
        // 1 and sets file_expiration_hours.
        const std::size_t index = array_index_++;
        if (index >= field_count) {
            // The return value cannot tell a sixth value from a skipped one, so the flag does, and
            // callers check it right after this call.
            too_long_ = true;
            return Field::none;
        }
        return static_cast<Field>(index);
    }

    // Whether the string now being read is a field value whose text matters.
    bool collecting() const noexcept {
        if (depth_ == 0) {
            return true; // a top-level string, named in the error
        }
        if (depth_ != 1) {
            return false;
        }
        // Runs while pieces arrive, before on_string calls take_target, so it must look without
        // consuming. At this point array_index_ is still the position of the current string.
        return top_ == Top::object ? target_ != Field::none : array_index_ < field_count;
    }

    std::string finish_number(bj::string_view last_part) {
        number_.append(last_part.data(), last_part.size());
        std::string text = std::move(number_);
        // A moved-from string has unspecified content, so it is cleared explicitly before the next
        // number is appended.
        number_.clear();
        return text;
    }

    // Callers pass only the two floating point fields, so the else branch stands for
    // file_expiration_hours.
    bool set_double(Field field, double value) {
        if (field == Field::storage_limit_gb) {
            config.storage_limit_gb = value;
        } else {
            config.file_expiration_hours = value;
        }
        return true;
    }

    bool fail(bj::error_code& ec, std::string message) {
        problem = std::move(message);
        // Returning false must go together with a set error code. The code chosen carries no
        // meaning, as read_config prefers `problem` over it.
        ec = bj::error::test_failure; // any error stops the parse; `problem` says what it was
        return false;
    }

    bool fail_type(bj::error_code& ec, Field field, std::string_view found) {
        return fail(ec, "invalid type: " + std::string(found) + ", expected " +
                            std::string(expected_for(field)));
    }

    bool fail_value(bj::error_code& ec, Field field, std::string_view found) {
        return fail(ec, "invalid value: " + std::string(found) + ", expected " +
                            std::string(expected_for(field)));
    }

    bool fail_too_long(bj::error_code& ec) {
        return fail(ec, "invalid length: more than 5 values in the array");
    }

    Top top_ = Top::none;
    // Set by a sixth value in the top-level array.
    bool too_long_ = false;
    // Raised by on_container_begin and lowered by the two end events, so it counts the containers
    // currently open.
    std::size_t depth_ = 0;
    // The field named by the last key at depth 1 whose value has not started yet. It stays none in
    // the array form.
    Field target_ = Field::none;
    std::array<bool, field_count> seen_{};
    // The position of the next value in a top-level array, unused for objects.
    std::size_t array_index_ = 0;
    std::string key_;
    std::string string_;
    std::string number_;
};

std::string at_position(std::string message, std::string_view text, std::size_t offset) {
    // Line and column of the byte at `offset`, both counted from 1.
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    message +=
        " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
    return message;
}

} // namespace

ReadResult read_config(std::string_view json_text) {
    ReadResult result;
    // Checked ahead of parsing, so a bad byte anywhere is reported first, even if a syntax error
    // precedes it.
    if (const std::size_t bad = first_invalid_utf8(json_text); bad != std::string_view::npos) {
        result.error = at_position("invalid UTF-8", json_text, bad);
        return result;
    }

    bj::parse_options options;
    options.max_depth = max_nesting_depth;
    bj::basic_parser<ConfigHandler> parser(options);
    bj::error_code ec;
    // `false` says that no more input follows, so a text that breaks off is an error here and not
    // a pause. The return value is the number of bytes consumed, used below as the error position.
    const std::size_t used = parser.write_some(false, json_text.data(), json_text.size(), ec);
    ConfigHandler& handler = parser.handler();
    if (ec) {
        std::string message = handler.problem;
        // An empty problem means the parser itself stopped, not the handler. If it had used all
        // the input or calls the text incomplete, as with {"port":, the message speaks of the end
        // of the text.
        if (message.empty()) {
            message = used >= json_text.size() || ec == bj::error::incomplete
                          ? std::string("EOF while parsing a value")
                          : ec.message();
        }
        result.error = at_position(std::move(message), json_text, used);
        return result;
    }
    std::size_t rest = used;
    while (rest < json_text.size() && is_json_white_space(json_text[rest])) {
        ++rest;
    }
    if (rest < json_text.size()) {
        result.error = at_position("trailing characters", json_text, rest);
        return result;
    }
    // The only place where config is set. Every earlier return leaves it empty and fills error
    // instead, so callers can test config alone.
    result.config = std::move(handler.config);
    return result;
}

} // namespace caravell::config
