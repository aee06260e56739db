// Compact JSON writer with the exact number and string forms of every answer the program sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace caravell::json {

/// The shortest decimal text that reads back as `value`: plain notation from 1e-5 up to below
/// 1e16 in magnitude (and for zero), always with a fractional part ("10.0", "0.0001",
/// "-0.0"); otherwise exponent notation without a plus sign or leading zeros ("1e16",
/// "1.5e-7", "2.5e20"). NaN and the infinities, which JSON cannot carry, give "null".
std::string format_double(double value);

/// Appends the text of `format_double(value)` to `out`.
void append_double(std::string& out, double value);

/// Appends `value` in plain decimal, with a leading "-" when negative.
void append_integer(std::string& out, std::int64_t value);

/// Appends `value` in plain decimal.
void append_integer(std::string& out, std::uint64_t value);

/// Appends `utf8` as a quoted JSON string: `"` and `\` are escaped with a backslash, the
/// control characters with a short form as \b \f \n \r \t and the others below 0x20 as \u00XX
/// (lower-case hexadecimal); everything else, "/" and non-ASCII included, is copied unchanged.
/// The bytes are not checked: callers pass well-formed UTF-8.
void append_string(std::string& out, std::string_view utf8);

/// {"error":message,"success":false}: how every command of both servers tells a failure.
std::string failure_object(std::string_view message);

/// {"success":true}: a command that succeeded and has nothing else to tell.
std::string success_object();

/// Streaming writer of compact JSON (no white space) into one growing string.
///
/// Two kinds of object: `begin_sorted_object` writes its members with the keys in ascending byte
/// order whatever order they are added in (the objects a handler builds ad hoc), while
/// `begin_record` keeps the order in which members are added (records written from a fixed
/// structure). Members of a sorted object are reordered when the object ends; a record or an
/// array costs nothing beyond the text itself, so long lists of records stay cheap.
///
/// Calls must form one well-nested value: a key before every value inside an object, no key
/// elsewhere, every container ended by the matching call. Mistakes are caught by assertions.
/// Each key appears once per object.
class Writer {
public:
    Writer() = default;

    /// A writer whose buffer already has room for `expected_bytes`.
    explicit Writer(std::size_t expected_bytes) { out_.reserve(expected_bytes); }

    /// Starts an object whose keys are written in ascending byte order.
    Writer& begin_sorted_object();
    /// Starts an object whose members keep the order in which they are added.
    Writer& begin_record();
    /// Ends the innermost object started by `begin_sorted_object` or `begin_record`.
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();

    /// Writes the key of the next member of the innermost object.
    Writer& key(std::string_view name);

    Writer& value(std::string_view text);
    Writer& value(const char* text) { return value(std::string_view(text)); }
    Writer& value(bool flag);
    Writer& value(std::nullptr_t);
    /// Writes `number` with `format_double`.
    Writer& value(double number);
    Writer& value(std::int64_t number);
    Writer& value(std::uint64_t number);

    /// Any other integer type, written in plain decimal.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, std::int64_t> &&
             !std::is_same_v<T, std::uint64_t>) Writer& value(T number) {
        if constexpr (std::is_signed_v<T>) {
            return value(static_cast<std::int64_t>(number));
        } else {
            return value(static_cast<std::uint64_t>(number));
        }
    }

    /// Writes one member: `key(name)` followed by `value(v)`.
    template <typename T>
    Writer& member(std::string_view name, T&& v) {
        key(name);
        return value(std::forward<T>(v));
    }

    /// Hands over the finished text, leaving the writer empty.
    std::string take();

private:
    enum class Kind : std::uint8_t { array, record, sorted_object };

    struct SortedMember {
        std::string name;
        std::size_t begin = 0; // offset of the member's key in out_; a comma precedes the next
    };

    struct Frame {
        Kind kind = Kind::array;
        bool empty = true;
        std::size_t open_offset = 0;
        std::vector<SortedMember> members;
    };

    void before_value();
    Writer& begin_container(Kind kind, char opening);
    void sort_members(const Frame& frame);

    std::string out_;
    std::vector<Frame> frames_;
    bool expect_value_after_key_ = false;
};

} // namespace caravell::json
