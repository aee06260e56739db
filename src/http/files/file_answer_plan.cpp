// Validators, conditional requests and byte ranges of the static-file responder.
#include "http/files/file_answer_plan.hpp"

#include "http/fields/http_date.hpp"
#include "text/ascii.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace caravell::http {
namespace {

// Works out status, headers and byte span for a file answer. plan_file_answer forms the validators
// first, lets a Range whose If-Range holds narrow the span or end the plan with an error, and then
// runs the preconditions. The opaque tag is computed once per plan and handed to each test, so the
// ETag sent and the tags compared agree. The parsers return views into the header text, which must
// stay alive during the call.
std::string hex(std::uint64_t value) {
    // Sixteen hexadecimal digits hold any 64-bit value, so the conversion cannot run out of room.
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return std::string(digits.data(), result.ptr);
}

std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

// A run of decimal digits. Values too large for 64 bits saturate: as positions they lie past
// any file, which is what they mean.
std::optional<std::uint64_t> parse_position(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        // The test comes before the multiplication, so nothing wraps. At 1844674407370955161 a
        // next digit of 5 still fits exactly, and a 6 saturates. Once at the maximum the value
        // stays there, while later characters are still checked.
        value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    return value;
}

// Field-value text: visible ASCII, space and tab.
bool is_header_text(std::string_view text) {
    // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
    // signed; they fail the upper bound.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
    });
}

// The opaque part is a view into the text given to parse_tag_condition and must not outlive it.
struct EntityTag {
    bool weak = false;
    std::string_view opaque; // between the quotes
};

struct TagCondition {
    bool any = false; // "*"
    std::vector<EntityTag> tags;
};

// "*" or a non-empty comma-separated list of entity tags; empty list elements are allowed.
std::optional<TagCondition> parse_tag_condition(std::string_view text) {
    text = text::trim_ows(text);
    if (text == "*") {
        return TagCondition{true, {}};
    }
    TagCondition condition;
    std::size_t pos = 0;
    while (true) {
        // Skips separators in any mix, so `, ,"a"` reads the same as `"a"`.
        while (pos < text.size() && (text::is_ows(text[pos]) || text[pos] == ',')) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        EntityTag tag;
        if (text.substr(pos, 2) == "W/") {
            tag.weak = true;
            pos += 2;
        }
        if (pos == text.size() || text[pos] != '"') {
            return std::nullopt;
        }
        // The scan stops at the closing quote alone, so a comma inside a tag belongs to the tag
        // and does not split the list.
        const std::size_t start = ++pos;
        while (pos < text.size() && text[pos] != '"') {
            const auto byte = static_cast<unsigned char>(text[pos]);
            // Spaces, control bytes and DEL make the whole condition malformed; bytes from 0x80 up
            // are accepted.
            if (byte <= 0x20 || byte == 0x7f) {
                return std::nullopt;
            }
            ++pos;
        }
        if (pos == text.size()) {
            return std::nullopt;
        }
        tag.opaque = text.substr(start, pos - start);
        ++pos;
        condition.tags.push_back(tag);
        while (pos < text.size() && text::is_ows(text[pos])) {
            ++pos;
        }
        // A tag must be followed by a comma or the end, so `"a" "b"` is rejected.
        if (pos < text.size() && text[pos] != ',') {
            return std::nullopt;
        }
    }
    // Reached by blank text or by commas alone, which name no tag.
    if (condition.tags.empty()) {
        return std::nullopt;
    }
    return condition;
}

// True when the file's modification time can serve as a validator: a time on or after 1970.
bool has_validator_time(const FileFacts& file) {
    return file.modified.seconds >= 0;
}

// The opaque part of the file's (strong) tag, without quotes.
std::optional<std::string> opaque_tag_of(const FileFacts& file) {
    if (!has_validator_time(file)) {
        return std::nullopt;
    }
    // The cast keeps its value because times before 1970 have already returned. A change in size,
    // second or nanosecond gives a different tag.
    return "0:" + hex(file.size) + ":" + hex(static_cast<std::uint64_t>(file.modified.seconds)) +
           ":" + hex(file.modified.nanoseconds);
}

// True when the file, modified at `modified_seconds`, changed after the HTTP date `date`.
bool modified_after(std::int64_t modified_seconds, std::int64_t date) {
    // Compares whole seconds, as HTTP dates carry no fraction: a file modified at 1700000000.5
    // does not count as changed after 1700000000.
    return date < 0 || modified_seconds > date;
}

bool precondition_failed(const FileFacts& file, const std::optional<std::string>& opaque,
                         const FileRequest& request) {
    if (request.if_match) {
        if (const auto condition = parse_tag_condition(*request.if_match);
            condition && !condition->any) {
            // Strong comparison: a weak tag does not count even when its text is equal, and a file
            // without a tag matches none.
            const bool strong_match =
                opaque && std::any_of(condition->tags.begin(), condition->tags.end(),
                                      [&](const EntityTag& tag) {
                                          return !tag.weak && tag.opaque == *opaque;
                                      });
            if (!strong_match) {
                return true;
            }
        }
    }
    if (request.if_unmodified_since && has_validator_time(file)) {
        if (const auto date = parse_http_date(*request.if_unmodified_since);
            date && modified_after(file.modified.seconds, *date)) {
            return true;
        }
    }
    return false;
}

bool not_modified(const FileFacts& file, const std::optional<std::string>& opaque,
                  const FileRequest& request) {
    if (request.if_none_match) {
        // Any If-None-Match, even one that does not parse, takes the place of If-Modified-Since.
        const auto condition = parse_tag_condition(*request.if_none_match);
        if (!condition) {
            return false;
        }
        // Weak comparison, unlike If-Match: W/"x" and "x" both match a file tagged x, because the
        // weak flag is not looked at.
        return condition->any ||
               (opaque && std::any_of(condition->tags.begin(), condition->tags.end(),
                                      [&](const EntityTag& tag) { return tag.opaque == *opaque; }));
    }
    if (request.if_modified_since && has_validator_time(file)) {
        const auto date = parse_http_date(*request.if_modified_since);
        // A date that does not parse gives false, so the file is sent rather than answered 304.
        return date && !modified_after(file.modified.seconds, *date);
    }
    return false;
}

// If-Range: a strong tag equal to the file's own, or the date of its modification second; a
// weak tag, another tag or another date means the file the client holds part of has changed.
bool if_range_holds(const FileFacts& file, const std::optional<std::string>& opaque,
                    std::string_view validator) {
    validator = text::trim_ows(validator);
    if (validator.starts_with('"')) {
        // The two extra characters are the quotes. Checking the length first ensures that the
        // closing quote is not the opening one seen again.
        return opaque && validator.size() == opaque->size() + 2 && validator.back() == '"' &&
               validator.substr(1, opaque->size()) == *opaque;
    }
    if (validator.starts_with("W/")) {
        return false;
    }
    const auto date = parse_http_date(validator);
    // Equality, not order: a date later than the file's own also fails, and the whole file is
    // sent.
    return date && has_validator_time(file) && *date == file.modified.seconds;
}

} // namespace

std::optional<std::string> entity_tag_of(const FileFacts& file) {
    auto opaque = opaque_tag_of(file);
    if (!opaque) {
        return std::nullopt;
    }
    return '"' + *opaque + '"';
}

RangeSelection select_byte_range(std::string_view range, std::uint64_t size) noexcept {
    using Kind = RangeSelection::Kind;
    // Comes before the unit check, so a bad byte gives invalid_text even under another unit.
    if (!is_header_text(range)) {
        return {Kind::invalid_text, 0, 0};
    }
    constexpr std::string_view unit = "bytes";
    range = text::trim_ows(range);
    // The length test must stay first, as it guarantees that the character after the unit exists
    // when it is indexed. The unit may be in any case, but "=" must follow it directly.
    if (range.size() <= unit.size() || !text::iequals(range.substr(0, unit.size()), unit) ||
        range[unit.size()] != '=') {
        return {};
    }
    std::string_view list = range.substr(unit.size() + 1);

    RangeSelection selection;
    // Reading goes on after an item has been selected, because a malformed later item voids the
    // whole header: "bytes=0-1,x" ends as unsatisfiable, the default kind that an empty return
    // gives.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = text::trim_ows(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (item.empty()) {
            continue; // empty list elements are allowed
        }
        // The first dash splits the item. In "5-6-7" the right side becomes "6-7", which is not a
        // number, so the item is malformed.
        const std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            return {};
        }
        const std::string_view left = text::trim_ows(item.substr(0, dash));
        const std::string_view right = text::trim_ows(item.substr(dash + 1));
        if (left.empty()) {
            const auto suffix = parse_position(right);
            if (!suffix) {
                return {};
            }
            // For a file of 1000 bytes, "-300" gives length 300 at offset 700, and "-5000" gives
            // length 1000 at offset 0. Once an earlier item is selected, this one is checked for
            // form but changes nothing.
            if (selection.kind != Kind::selected && *suffix > 0 && size > 0) {
                selection.length = std::min(*suffix, size);
                selection.offset = size - selection.length;
                selection.kind = Kind::selected;
            }
            continue;
        }
        const auto first = parse_position(left);
        std::optional<std::uint64_t> last;
        if (!right.empty()) {
            last = parse_position(right);
            if (!last) {
                return {};
            }
        }
        // A reversed pair such as "9-3" is malformed and ends the reading, whereas a start past
        // the end merely passes to the next item.
        if (!first || (last && *last < *first)) {
            return {};
        }
        // A start below the size means the file has at least one byte, so size - 1 cannot wrap.
        // With 1000 bytes, "900-2000" ends at 999 and yields offset 900 and length 100.
        if (selection.kind != Kind::selected && *first < size) {
            const std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
            selection.offset = *first;
            selection.length = end - *first + 1;
            selection.kind = Kind::selected;
        }
    }
    return selection;
}

FilePlan plan_file_answer(const FileFacts& file, const FileRequest& request) {
    FilePlan plan;
    // Holds a value exactly when has_validator_time is true, which is what allows the dereference
    // for ETag below.
    const auto opaque = opaque_tag_of(file);
    if (has_validator_time(file)) {
        plan.headers.emplace_back("Last-Modified", format_http_date(file.modified.seconds));
        plan.headers.emplace_back("ETag", '"' + *opaque + '"');
    }
    plan.headers.emplace_back("Accept-Ranges", "bytes");

    // The span covers the whole file unless a Range narrows it.
    plan.offset = 0;
    plan.length = file.size;
    const bool range_applies =
        request.range && (!request.if_range || if_range_holds(file, opaque, *request.if_range));
    if (range_applies) {
        const RangeSelection selection = select_byte_range(*request.range, file.size);
        switch (selection.kind) {
        case RangeSelection::Kind::invalid_text:
            plan.status = 400;
            plan.length = 0;
            return plan;
        case RangeSelection::Kind::unsatisfiable:
            plan.status = 416;
            plan.length = 0;
            // No range was usable, so the header carries just the total size for the client to
            // work from.
            plan.headers.emplace_back("Content-Range", "bytes */" + decimal(file.size));
            return plan;
        case RangeSelection::Kind::selected:
            plan.offset = selection.offset;
            plan.length = selection.length;
            // The last position is inclusive: offset 900 and length 100 of 1000 bytes read "bytes
            // 900-999/1000". The length is at least 1 here, so the subtraction cannot wrap.
            plan.headers.emplace_back("Content-Range",
                                      "bytes " + decimal(selection.offset) + "-" +
                                          decimal(selection.offset + selection.length - 1) + "/" +
                                          decimal(file.size));
            if (request.has_accept_encoding) {
                // Keeps compressing layers away from a partial body.
                plan.headers.emplace_back("Content-Encoding", "identity");
            }
            break;
        }
    }

    // Order matters: a request that fails a precondition gets 412 even if its If-None-Match would
    // give 304.
    if (precondition_failed(file, opaque, request)) {
        plan.status = 412;
    } else if (not_modified(file, opaque, request)) {
        plan.status = 304;
    } else {
        // The span decides the status, not the presence of a Range: "bytes=0-" selects every byte
        // and gives 200.
        plan.status = plan.offset != 0 || plan.length != file.size ? 206 : 200;
        plan.send_body = true;
        return plan;
    }
    // Reached for 412 and 304, where a span chosen by a Range must not remain in a plan that sends
    // no body.
    plan.offset = 0;
    plan.length = 0;
    return plan;
}

} // namespace caravell::http
