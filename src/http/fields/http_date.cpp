// HTTP date formatting and parsing over the proleptic Gregorian calendar of <chrono>.
#include "http/fields/http_date.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace caravell::http {
namespace {

// Converts between seconds since 1970 and HTTP date text. Parsing trims the text, picks the form
// from its day name and hands a Cursor standing just past that name to the form's own parser. The
// parser consumes the rest strictly left to right, must reach the end of the text, and passes its
// fields to to_seconds, which turns down dates the calendar lacks. Formatting goes the other way
// through the <chrono> calendar types. Both directions share the name tables, whose order matters
// because positions in them serve as weekday and month numbers.
constexpr std::array<std::string_view, 7> short_day_names = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> long_day_names = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Positions are zero-based months: to_seconds adds 1 to an index from here, and format_http_date
// subtracts 1 before looking a name up.
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 9999-12-31 23:59:59 GMT, the last instant an IMF-fixdate can write.
constexpr std::int64_t last_formattable_second = 253402300799;
constexpr std::int64_t seconds_per_day = 86400;

// A left-to-right reader over the fixed-layout date forms.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }

    // Moves forward on a match and leaves the position alone otherwise, so a caller can try
    // alternatives one after another. Near the end substr gives a shorter piece, which then
    // compares unequal.
    bool literal(std::string_view expected) {
        if (text_.substr(pos_, expected.size()) != expected) {
            return false;
        }
        pos_ += expected.size();
        return true;
    }

    // Exactly `count` decimal digits.
    std::optional<int> digits(std::size_t count) {
        // pos_ does not pass the end of the text, so this unsigned subtraction cannot wrap.
        if (text_.size() - pos_ < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        // The position moves once all the digits have been checked; a failed read consumes
        // nothing.
        pos_ += count;
        return value;
    }

    // One of `names`; returns its index.
    template <std::size_t N>
    std::optional<int> one_of(const std::array<std::string_view, N>& names) {
        // The first match wins, which works because no name in a table is a prefix of another in
        // the same table.
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(names[i])) {
                return static_cast<int>(i);
            }
        }
        return std::nullopt;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "HH:MM:SS"; a leap second (60) is accepted as the grammar allows.
std::optional<TimeOfDay> read_time_of_day(Cursor& in) {
    const auto hour = in.digits(2);
    if (!hour || !in.literal(":")) {
        return std::nullopt;
    }
    const auto minute = in.digits(2);
    if (!minute || !in.literal(":")) {
        return std::nullopt;
    }
    const auto second = in.digits(2);
    // digits yields no negative numbers, so upper bounds are enough.
    if (!second || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    return TimeOfDay{*hour, *minute, *second};
}

// Takes a zero-based month. For 6 Nov 1994 08:49:37 the index is 10, the day count 9075 and the
// time of day 31777, giving 9075 * 86400 + 31777 = 784111777.
std::optional<std::int64_t> to_seconds(int year, int month_index, int day, TimeOfDay time) {
    const std::chrono::year_month_day date{
        std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month_index + 1)},
        std::chrono::day{static_cast<unsigned>(day)}};
    // Must come before the sys_days conversion, which would roll 31 April over into 1 May instead
    // of failing.
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    // A second of 60 simply adds up, so 23:59:60 equals 00:00:00 of the next day.
    return days * seconds_per_day + time.hour * 3600 + time.minute * 60 + time.second;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" after the day name.
std::optional<std::int64_t> parse_imf_fixdate(Cursor& in) {
    if (!in.literal(", ")) {
        return std::nullopt;
    }
    const auto day = in.digits(2);
    if (!day || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto month = in.one_of(month_names);
    if (!month || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto year = in.digits(4);
    if (!year || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto time = read_time_of_day(in);
    if (!time || !in.literal(" GMT") || !in.done()) {
        return std::nullopt;
    }
    return to_seconds(*year, *month, *day, *time);
}

// "Sunday, 06-Nov-94 08:49:37 GMT" after the day name.
std::optional<std::int64_t> parse_rfc850_date(Cursor& in) {
    if (!in.literal(", ")) {
        return std::nullopt;
    }
    const auto day = in.digits(2);
    if (!day || !in.literal("-")) {
        return std::nullopt;
    }
    const auto month = in.one_of(month_names);
    if (!month || !in.literal("-")) {
        return std::nullopt;
    }
    const auto short_year = in.digits(2);
    if (!short_year || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto time = read_time_of_day(in);
    if (!time || !in.literal(" GMT") || !in.done()) {
        return std::nullopt;
    }
    // A fixed pivot keeps the parser free of the clock; 1970 is where file times begin.
    const int year = *short_year < 70 ? 2000 + *short_year : 1900 + *short_year;
    return to_seconds(year, *month, *day, *time);
}

// "Sun Nov  6 08:49:37 1994" after the day name.
std::optional<std::int64_t> parse_asctime_date(Cursor& in) {
    if (!in.literal(" ")) {
        return std::nullopt;
    }
    const auto month = in.one_of(month_names);
    if (!month || !in.literal(" ")) {
        return std::nullopt;
    }
    // The day fills two columns, padded with a space. In "Nov  6" the separator is already
    // consumed, so a further space here means one digit follows; "Nov 16" has none and reads two.
    auto day = in.literal(" ") ? in.digits(1) : in.digits(2);
    if (!day || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto time = read_time_of_day(in);
    if (!time || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto year = in.digits(4);
    if (!year || !in.done()) {
        return std::nullopt;
    }
    return to_seconds(*year, *month, *day, *time);
}

} // namespace

std::string format_http_date(std::int64_t seconds_since_1970) {
    // With negatives clamped away, the division and remainder below split cleanly into a day and a
    // time within it.
    const std::int64_t seconds =
        std::clamp<std::int64_t>(seconds_since_1970, 0, last_formattable_second);
    const std::int64_t day_count = seconds / seconds_per_day;
    const std::int64_t second_of_day = seconds % seconds_per_day;
    const std::chrono::sys_days day_point{std::chrono::days{day_count}};
    const std::chrono::year_month_day date{day_point};
    const std::chrono::weekday weekday{day_point};

    // The text is 29 characters long for every clamped input, so it fits with its terminator and
    // is not cut.
    std::array<char, 40> buffer{};
    // Passing data() to %s relies on the table entries viewing whole string literals, which end in
    // a null. c_encoding counts from Sunday as 0, the order of short_day_names.
    const int written = std::snprintf(
        buffer.data(), buffer.size(), "%s, %02u %s %04d %02d:%02d:%02d GMT",
        short_day_names[weekday.c_encoding()].data(), static_cast<unsigned>(date.day()),
        month_names[static_cast<unsigned>(date.month()) - 1].data(), static_cast<int>(date.year()),
        static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
        static_cast<int>(second_of_day % 60));
    return std::string(buffer.data(), static_cast<std::size_t>(written));
}

std::optional<std::int64_t> parse_http_date(std::string_view value) noexcept {
    const auto text = caravell::text::trim_ows(value);
    // The long names begin with the short ones, so try them first.
    {
        Cursor in(text);
        // A long name settles the form: if the rest is not RFC 850, the value is rejected without
        // trying the others. The matched index is dropped, so the weekday is not compared with the
        // date.
        if (in.one_of(long_day_names)) {
            return parse_rfc850_date(in);
        }
    }
    Cursor in(text);
    if (!in.one_of(short_day_names)) {
        return std::nullopt;
    }
    // Works on a copy so that the asctime attempt starts right after the day name, however far the
    // first attempt read.
    Cursor after_name = in;
    if (auto seconds = parse_imf_fixdate(after_name)) {
        return seconds;
    }
    return parse_asctime_date(in);
}

} // namespace caravell::http
