// Tests of the static-file responder's validators, preconditions and byte ranges.
#include "http/files/file_answer_plan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace caravell::http {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A 1024-byte file modified at 1700000000.5, the example of the tag format.
FileFacts example_file() {
    // The numbers reappear in hex in example_tag: 1024 is 400, 1700000000 is 6553f100 and
    // 500000000 is 1dcd6500. The half second lets tests tell the tag, which carries nanoseconds,
    // from the date headers, which stop at whole seconds.
    FileFacts file;
    file.size = 1024;
    file.modified = platform::FileTime{1700000000, 500000000};
    return file;
}

// A round size makes the range arithmetic easy to follow, with 999 as the last byte. In the entity
// tag the size shows as 3e8 and the nanoseconds as 0.
FileFacts thousand_byte_file() {
    FileFacts file;
    file.size = 1000;
    file.modified = platform::FileTime{1700000000, 0};
    return file;
}

// The inner double quotes are part of the tag's value, not just of the C++ literal; the
// precondition tests show that a tag without them is ignored.
constexpr const char* example_tag = "\"0:400:6553f100:1dcd6500\"";
// This is second 1700000000, the modification time of both sample files with any fraction dropped.
constexpr const char* example_date = "Tue, 14 Nov 2023 22:13:20 GMT";
// One second either side of the file's time, to pin down where the date comparisons change their
// answer.
constexpr const char* second_before = "Tue, 14 Nov 2023 22:13:19 GMT";
constexpr const char* second_after = "Tue, 14 Nov 2023 22:13:21 GMT";

// Returns the first header whose name matches exactly, case included, or nullopt when there is
// none. Tests use has_value() to check that a header is absent, and compare the result directly
// with text to check presence and value at once.
std::optional<std::string> header(const FilePlan& plan, std::string_view name) {
    for (const auto& [key, value] : plan.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Every other field keeps its default, so no condition or Accept-Encoding affects the answer.
FileRequest range_request(std::string_view range) {
    FileRequest request;
    request.range = range;
    return request;
}

// Sets each conditional header of `request` that is given; nullptr leaves it out.
void set_conditions(FileRequest& request, const char* if_match, const char* if_none_match,
                    const char* if_modified_since = nullptr,
                    const char* if_unmodified_since = nullptr) {
    // Only nullptr means that the header was not sent. An empty string is stored as a header that
    // is present but empty, and the rows on an empty If-None-Match depend on that difference.
    if (if_match != nullptr) {
        request.if_match = if_match;
    }
    if (if_none_match != nullptr) {
        request.if_none_match = if_none_match;
    }
    if (if_modified_since != nullptr) {
        request.if_modified_since = if_modified_since;
    }
    if (if_unmodified_since != nullptr) {
        request.if_unmodified_since = if_unmodified_since;
    }
}

// The fields are written without leading zeros, so the epoch row gives four single digits. The
// huge row takes the largest 64-bit size, sixteen f's, and the largest nanosecond count, 999999999
// or 3b9ac9ff.
TEST(EntityTag, JoinsZeroSizeSecondsAndNanosecondsInLowerCaseHex) {
    EXPECT_EQ(entity_tag_of(example_file()), example_tag);

    FileFacts epoch;
    epoch.modified = platform::FileTime{0, 0};
    EXPECT_EQ(entity_tag_of(epoch), "\"0:0:0:0\"");

    FileFacts huge;
    huge.size = std::numeric_limits<std::uint64_t>::max();
    huge.modified = platform::FileTime{0xabcdef, 999999999};
    EXPECT_EQ(entity_tag_of(huge), "\"0:ffffffffffffffff:abcdef:3b9ac9ff\"");

    // A negative time gives no tag at all, rather than one with a sign or a wrapped number in it.
    FileFacts before_1970;
    before_1970.size = 10;
    before_1970.modified = platform::FileTime{-1, 0};
    EXPECT_FALSE(entity_tag_of(before_1970).has_value());
}

// The first case, -1 second plus 999999999 nanoseconds, is the last nanosecond before 1970, so it
// fails if the fraction is rounded up into the epoch. Such a file still gets a plan, just without
// ETag and Last-Modified.
TEST(FileFacts, ATimeBefore1970GivesNoValidators) {
    FileFacts file;
    file.size = 5;
    for (const auto seconds : {std::int64_t{-1}, std::int64_t{-86400}}) {
        file.modified = platform::FileTime{seconds, 999999999};
        EXPECT_FALSE(entity_tag_of(file).has_value()) << seconds;
        const auto plan = plan_file_answer(file, {});
        for (const auto& [name, value] : plan.headers) {
            EXPECT_NE(name, "Last-Modified") << seconds;
            EXPECT_NE(name, "ETag") << seconds;
        }
    }
    // Second 0 is the first time that counts, so the limit lies exactly between -1 and 0.
    file.modified = platform::FileTime{0, 0};
    EXPECT_EQ(entity_tag_of(file), "\"0:5:0:0\"");
}

// The basis for the other tests: no Range and no conditions give status 200 and a body that runs
// from offset 0 over the full size.
TEST(PlanFileAnswer, PlainRequestSendsTheWholeFileWithValidators) {
    const FilePlan plan = plan_file_answer(example_file(), FileRequest{});
    EXPECT_EQ(plan.status, 200u);
    // Comparing the whole list fixes the order and spelling of the headers and also fails on an
    // unexpected extra one.
    const Headers expected = {
        {"Last-Modified", example_date}, {"ETag", example_tag}, {"Accept-Ranges", "bytes"}};
    EXPECT_EQ(plan.headers, expected);
    EXPECT_TRUE(plan.send_body);
    EXPECT_EQ(plan.offset, 0u);
    EXPECT_EQ(plan.length, 1024u);
}

// Content-Range and Content-Encoding come after the three headers of a plain answer and leave
// their order as it is.
TEST(PlanFileAnswer, RangeHeadersFollowTheValidatorsInOrder) {
    FileRequest request = range_request("bytes=0-99");
    request.has_accept_encoding = true;
    const FilePlan plan = plan_file_answer(example_file(), request);
    EXPECT_EQ(plan.status, 206u);
    const Headers expected = {{"Last-Modified", example_date},
                              {"ETag", example_tag},
                              {"Accept-Ranges", "bytes"},
                              {"Content-Range", "bytes 0-99/1024"},
                              {"Content-Encoding", "identity"}};
    EXPECT_EQ(plan.headers, expected);
}

// The header needs two things together: a range that was actually selected, and a request that
// carried Accept-Encoding.
TEST(PlanFileAnswer, ContentEncodingIdentityOnlyForASelectedRangeWithAcceptEncoding) {
    struct Case {
        const char* name;
        const char* range; // nullptr: no Range header
        bool accept_encoding;
        bool identity;
    };
    // "bytes=0-" covers the whole file and is answered with 200, yet it still counts as a selected
    // range and gets the header. The refused ranges, out of bounds or not valid header text,
    // select nothing and do not.
    const std::array cases = {
        Case{"range and accept-encoding", "bytes=0-99", true, true},
        Case{"whole file as a range", "bytes=0-", true, true},
        Case{"range without accept-encoding", "bytes=0-99", false, false},
        Case{"accept-encoding without range", nullptr, true, false},
        Case{"unsatisfiable range", "bytes=5000-", true, false},
        Case{"invalid range text", "bytes=\x7f", true, false},
    };
    for (const auto& c : cases) {
        FileRequest request;
        if (c.range != nullptr) {
            request.range = c.range;
        }
        request.has_accept_encoding = c.accept_encoding;
        const FilePlan plan = plan_file_answer(thousand_byte_file(), request);
        EXPECT_EQ(header(plan, "Content-Encoding").has_value(), c.identity) << c.name;
        if (c.identity) {
            EXPECT_EQ(header(plan, "Content-Encoding"), "identity") << c.name;
        }
    }
}

// Each row gives a Range value and the full outcome: status, Content-Range, and the offset and
// length to send.
TEST(PlanFileAnswer, RangesOnAThousandByteFile) {
    struct Case {
        const char* range;
        unsigned status;
        const char* content_range; // nullptr: none
        std::uint64_t offset;
        std::uint64_t length;
    };
    // Ends past the file are cut to byte 999, so "100-5000" becomes 100-999 with 1000 - 100 = 900
    // bytes, and the suffix "-100" starts at 1000 - 100 = 900. A range that covers the whole file
    // gets 200 but keeps its Content-Range. Numbers too big for 64 bits behave like very large
    // ones: harmless as an end, unsatisfiable as a start. An item out of bounds is skipped, but a
    // malformed one spoils the whole list, even after a good item.
    const std::array cases = {
        Case{"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        Case{"bytes=0-", 200, "bytes 0-999/1000", 0, 1000},
        Case{"bytes=0-999", 200, "bytes 0-999/1000", 0, 1000},
        Case{"bytes=0-5000", 200, "bytes 0-999/1000", 0, 1000},
        Case{"bytes=100-5000", 206, "bytes 100-999/1000", 100, 900},
        Case{"bytes=999-", 206, "bytes 999-999/1000", 999, 1},
        Case{"bytes=500-500", 206, "bytes 500-500/1000", 500, 1},
        Case{"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        Case{"bytes=-1", 206, "bytes 999-999/1000", 999, 1},
        Case{"bytes=-1000", 200, "bytes 0-999/1000", 0, 1000},
        Case{"bytes=-5000", 200, "bytes 0-999/1000", 0, 1000},
        Case{"bytes=0-99999999999999999999999", 200, "bytes 0-999/1000", 0, 1000},
        Case{"bytes=-99999999999999999999999", 200, "bytes 0-999/1000", 0, 1000},
        // Several items: only the first satisfiable one is served.
        Case{"bytes=500-599,0-99", 206, "bytes 500-599/1000", 500, 100},
        Case{"bytes=2000-3000,10-19", 206, "bytes 10-19/1000", 10, 10},
        Case{"bytes=-0,10-19", 206, "bytes 10-19/1000", 10, 10},
        Case{"bytes=5000-,-10", 206, "bytes 990-999/1000", 990, 10},
        // White space and empty list elements.
        Case{"bytes= 0-99 ,\t200-299", 206, "bytes 0-99/1000", 0, 100},
        Case{"bytes=,,0-99,", 206, "bytes 0-99/1000", 0, 100},
        Case{"bytes=0 - 99", 206, "bytes 0-99/1000", 0, 100},
        Case{"bytes=0-99\t", 206, "bytes 0-99/1000", 0, 100},
        Case{"Bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        // Nothing satisfiable, malformed, empty or another unit: 416.
        Case{"bytes=2000-", 416, "bytes */1000", 0, 0},
        Case{"bytes=1000-", 416, "bytes */1000", 0, 0},
        Case{"bytes=1000-1000", 416, "bytes */1000", 0, 0},
        Case{"bytes=-0", 416, "bytes */1000", 0, 0},
        Case{"bytes=99999999999999999999999-", 416, "bytes */1000", 0, 0},
        Case{"bytes=", 416, "bytes */1000", 0, 0},
        Case{"bytes= , ,", 416, "bytes */1000", 0, 0},
        Case{"bytes=99-0", 416, "bytes */1000", 0, 0},
        Case{"bytes=0-99,abc", 416, "bytes */1000", 0, 0},
        Case{"bytes=0-99,5-1", 416, "bytes */1000", 0, 0},
        Case{"bytes=a-b", 416, "bytes */1000", 0, 0},
        Case{"bytes=1-2-3", 416, "bytes */1000", 0, 0},
        Case{"bytes=--5", 416, "bytes */1000", 0, 0},
        Case{"bytes=+1-2", 416, "bytes */1000", 0, 0},
        Case{"bytes=5", 416, "bytes */1000", 0, 0},
        Case{"bytes=-", 416, "bytes */1000", 0, 0},
        Case{"bytes 0-99", 416, "bytes */1000", 0, 0},
        Case{"bytes", 416, "bytes */1000", 0, 0},
        Case{"items=0-99", 416, "bytes */1000", 0, 0},
        Case{"bytesx=0-99", 416, "bytes */1000", 0, 0},
        Case{"", 416, "bytes */1000", 0, 0},
        // Not valid header text: 400, before anything else is read.
        Case{"bytes=0-99\xc3\xa9", 400, nullptr, 0, 0},
        Case{"bytes=\xff", 400, nullptr, 0, 0},
        Case{"bytes=0-99\x01", 400, nullptr, 0, 0},
        Case{"bytes=0-99\r\n", 400, nullptr, 0, 0},
        Case{"items=\x80", 400, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        const FilePlan plan = plan_file_answer(thousand_byte_file(), range_request(c.range));
        EXPECT_EQ(plan.status, c.status) << c.range;
        if (c.content_range == nullptr) {
            EXPECT_FALSE(header(plan, "Content-Range").has_value()) << c.range;
        } else {
            EXPECT_EQ(header(plan, "Content-Range"), c.content_range) << c.range;
        }
        // The body goes out for 200 and 206 only. Refusals also leave offset and length at 0, so
        // the plan points at no bytes of the file.
        EXPECT_EQ(plan.send_body, c.status == 200 || c.status == 206) << c.range;
        EXPECT_EQ(plan.offset, c.offset) << c.range;
        EXPECT_EQ(plan.length, c.length) << c.range;
        // Every file answer, the refusals included, carries the validators.
        EXPECT_EQ(header(plan, "ETag"), "\"0:3e8:6553f100:0\"") << c.range;
        EXPECT_EQ(header(plan, "Accept-Ranges"), "bytes") << c.range;
        EXPECT_EQ(header(plan, "Last-Modified"), example_date) << c.range;
    }
}

// If-Range decides whether the Range header counts at all. On a match the part is sent with 206;
// otherwise the range is dropped and the whole file goes out with 200, never an error.
TEST(PlanFileAnswer, IfRangeHonoursTheRangeOnlyForTheSameFile) {
    struct Case {
        const char* if_range;
        unsigned status;
    };
    // Tags are compared strongly and in full, so an unterminated tag or one that differs only in
    // its nanoseconds does not match. A date must name the same second: the later date fails as
    // well as the earlier one. White space around the value is ignored.
    const std::array cases{
        Case{example_tag, 206},
        Case{"  \"0:400:6553f100:1dcd6500\"  ", 206},
        Case{example_date, 206},
        Case{"W/\"0:400:6553f100:1dcd6500\"", 200}, // a weak tag is never enough
        Case{"\"0:400:6553f100:0\"", 200},
        Case{"\"0:400:6553f100:1dcd6500", 200},
        Case{second_before, 200},
        Case{second_after, 200},
        Case{"not a validator", 200},
        Case{"", 200},
    };
    for (const auto& c : cases) {
        FileRequest request = range_request("bytes=0-99");
        request.if_range = c.if_range;
        const FilePlan plan = plan_file_answer(example_file(), request);
        EXPECT_EQ(plan.status, c.status) << c.if_range;
        // 100 is the length of bytes 0-99, and 1024 is the whole file.
        EXPECT_EQ(plan.length, c.status == 206 ? 100U : 1024U) << c.if_range;
        EXPECT_EQ(header(plan, "Content-Range").has_value(), c.status == 206) << c.if_range;
    }
    // If-Range is looked at before the range is checked against the size. On its own "bytes=5000-"
    // would be a 416 for this 1024-byte file, but the tag that does not match removes the range
    // first.
    FileRequest unsatisfiable = range_request("bytes=5000-");
    unsatisfiable.if_range = "\"other\"";
    EXPECT_EQ(plan_file_answer(example_file(), unsatisfiable).status, 200)
        << "a changed file comes back whole, whatever the range said";
}

// A file of 0 bytes has no first byte for a range to start at, so even "bytes=0-", which selects
// all of a longer file, is refused here.
TEST(PlanFileAnswer, EveryRangeOfAnEmptyFileIsUnsatisfiable) {
    FileFacts empty;
    empty.modified = platform::FileTime{1700000000, 0};

    const FilePlan whole = plan_file_answer(empty, FileRequest{});
    EXPECT_EQ(whole.status, 200u);
    // A plain request for an empty file still counts as sending a body, one of length 0. send_body
    // follows the status, not the size.
    EXPECT_TRUE(whole.send_body);
    EXPECT_EQ(whole.length, 0u);

    // The suffix "-1" asks for the last byte, which does not exist either.
    for (const char* range : {"bytes=0-", "bytes=0-0", "bytes=-1", "bytes=-0", "bytes="}) {
        const FilePlan plan = plan_file_answer(empty, range_request(range));
        EXPECT_EQ(plan.status, 416u) << range;
        EXPECT_EQ(header(plan, "Content-Range"), "bytes */0") << range;
        EXPECT_FALSE(plan.send_body) << range;
    }
}

// Each row sets up to four conditions, and the expected status shows which one decided. If-Match
// and If-Unmodified-Since can give 412, If-None-Match and If-Modified-Since 304, and a failure
// that gives 412 wins over a match that gives 304.
TEST(PlanFileAnswer, PreconditionsAndTheirPrecedence) {
    struct Case {
        const char* name;
        const char* if_match; // nullptr: header absent
        const char* if_none_match;
        const char* if_modified_since;
        const char* if_unmodified_since;
        unsigned status;
    };
    const char* tag = example_tag;
    // Dates are compared in whole seconds: the file is half a second newer than example_date, yet
    // If-Modified-Since with that date gives 304 and If-Unmodified-Since passes. A date or
    // If-Match value that cannot be read is treated as not sent. If-None-Match is different: even
    // garbage or an empty value turns If-Modified-Since off, so those rows give 200 although the
    // date alone would give 304. A comma inside quotes does not split a tag list, as the tag "a,b"
    // shows.
    const std::array cases = {
        Case{"no conditions", nullptr, nullptr, nullptr, nullptr, 200},
        // If-Match: strong comparison.
        Case{"if-match same tag", tag, nullptr, nullptr, nullptr, 200},
        Case{"if-match in a list", "\"x\", \"0:400:6553f100:1dcd6500\"", nullptr, nullptr, nullptr,
             200},
        Case{"if-match weak same tag", "W/\"0:400:6553f100:1dcd6500\"", nullptr, nullptr, nullptr,
             412},
        Case{"if-match other tag", "\"0:400:6553f100:0\"", nullptr, nullptr, nullptr, 412},
        Case{"if-match star", "*", nullptr, nullptr, nullptr, 200},
        Case{"if-match without quotes is absent", "0:400:6553f100:1dcd6500", nullptr, nullptr,
             nullptr, 200},
        Case{"if-match unterminated is absent", "\"0:400:6553f100:1dcd6500", nullptr, nullptr,
             nullptr, 200},
        Case{"if-match empty is absent", "", nullptr, nullptr, nullptr, 200},
        // If-Unmodified-Since: fails only when modified later than the date.
        Case{"if-unmodified-since same second", nullptr, nullptr, nullptr, example_date, 200},
        Case{"if-unmodified-since later", nullptr, nullptr, nullptr, second_after, 200},
        Case{"if-unmodified-since earlier", nullptr, nullptr, nullptr, second_before, 412},
        Case{"if-unmodified-since before 1970", nullptr, nullptr, nullptr,
             "Wed, 31 Dec 1969 23:59:59 GMT", 412},
        Case{"if-unmodified-since unparsable", nullptr, nullptr, nullptr, "yesterday", 200},
        // If-None-Match: weak comparison.
        Case{"if-none-match same tag", nullptr, tag, nullptr, nullptr, 304},
        Case{"if-none-match weak same tag", nullptr, "W/\"0:400:6553f100:1dcd6500\"", nullptr,
             nullptr, 304},
        Case{"if-none-match in a list with a comma inside a tag", nullptr,
             "\"a,b\" , \"0:400:6553f100:1dcd6500\"", nullptr, nullptr, 304},
        Case{"if-none-match other tag", nullptr, "\"0:400:6553f100:0\"", nullptr, nullptr, 200},
        Case{"if-none-match star", nullptr, "*", nullptr, nullptr, 304},
        // If-Modified-Since: not modified when not changed after the date.
        Case{"if-modified-since same second", nullptr, nullptr, example_date, nullptr, 304},
        Case{"if-modified-since later", nullptr, nullptr, second_after, nullptr, 304},
        Case{"if-modified-since earlier", nullptr, nullptr, second_before, nullptr, 200},
        Case{"if-modified-since rfc 850", nullptr, nullptr, "Tuesday, 14-Nov-23 22:13:20 GMT",
             nullptr, 304},
        Case{"if-modified-since asctime", nullptr, nullptr, "Tue Nov 14 22:13:20 2023", nullptr,
             304},
        Case{"if-modified-since unparsable", nullptr, nullptr, "2023-11-14", nullptr, 200},
        // Any If-None-Match switches If-Modified-Since off.
        Case{"if-none-match other tag hides if-modified-since", nullptr, "\"other\"", example_date,
             nullptr, 200},
        Case{"unparsable if-none-match hides if-modified-since", nullptr, "garbage", example_date,
             nullptr, 200},
        Case{"empty if-none-match hides if-modified-since", nullptr, "", example_date, nullptr,
             200},
        // Precondition failure comes before not modified.
        Case{"if-match fails, if-none-match matches", "\"other\"", tag, nullptr, nullptr, 412},
        Case{"if-unmodified-since fails, if-modified-since matches", nullptr, nullptr, example_date,
             second_before, 412},
        Case{"if-match passes, if-unmodified-since fails", tag, nullptr, nullptr, second_before,
             412},
        Case{"if-match passes, if-none-match matches", tag, tag, nullptr, nullptr, 304},
    };
    for (const auto& c : cases) {
        FileRequest request;
        set_conditions(request, c.if_match, c.if_none_match, c.if_modified_since,
                       c.if_unmodified_since);
        const FilePlan plan = plan_file_answer(example_file(), request);
        EXPECT_EQ(plan.status, c.status) << c.name;
        // No row has a Range header, so 200 is the only status here that sends a body.
        EXPECT_EQ(plan.send_body, c.status == 200) << c.name;
        if (c.status != 200) {
            EXPECT_EQ(plan.length, 0u) << c.name;
        }
        // 304 and 412 answers carry the validators too, so a client can refresh what it has
        // stored.
        EXPECT_EQ(header(plan, "ETag"), example_tag) << c.name;
        EXPECT_EQ(header(plan, "Last-Modified"), example_date) << c.name;
    }
}

// Fixes the order of the checks when a request has both a range and a condition: first the range
// text (400), then whether it fits the file (416), and only then the conditions (412 or 304). A
// valid range is served once they pass.
TEST(PlanFileAnswer, RangeErrorsComeBeforePreconditions) {
    struct Case {
        const char* name;
        const char* range;
        const char* if_match;
        const char* if_none_match;
        unsigned status;
    };
    // The first two rows would give 412 and 304 if the conditions were read first. The next one
    // has the same failing If-Match, but its range holds bytes outside ASCII and so gives 400.
    const std::array cases = {
        Case{"unsatisfiable range, failing if-match", "bytes=5000-", "\"other\"", nullptr, 416},
        Case{"unsatisfiable range, matching if-none-match", "bytes=5000-", nullptr, example_tag,
             416},
        Case{"invalid range text, failing if-match", "bytes=\xc3\xa9", "\"other\"", nullptr, 400},
        Case{"valid range, failing if-match", "bytes=0-99", "\"other\"", nullptr, 412},
        Case{"valid range, matching if-none-match", "bytes=0-99", nullptr, example_tag, 304},
        Case{"valid range, matching if-match", "bytes=0-99", example_tag, nullptr, 206},
    };
    for (const auto& c : cases) {
        FileRequest request = range_request(c.range);
        set_conditions(request, c.if_match, c.if_none_match);
        const FilePlan plan = plan_file_answer(example_file(), request);
        EXPECT_EQ(plan.status, c.status) << c.name;
        // The only row that sends anything is the last one, where the range is valid and If-Match
        // holds.
        EXPECT_EQ(plan.send_body, c.status == 206) << c.name;
    }
}

// Shows how conditions work when the file has no tag and no date to compare with. A listed tag can
// never match, so If-Match fails and If-None-Match passes. A star asks only for the file to exist
// and still works, and both date conditions are ignored.
TEST(PlanFileAnswer, WithoutAModificationTimeThereAreNoValidators) {
    struct Case {
        const char* name;
        const char* if_match;
        const char* if_none_match;
        const char* if_modified_since;
        const char* if_unmodified_since;
        unsigned status;
    };
    // The two dates are chosen so that heeding them would change the status: a file from before
    // 1970 is older than the end of 9999, which would give 304, but the expected status is 200.
    const std::array cases = {
        Case{"no conditions", nullptr, nullptr, nullptr, nullptr, 200},
        Case{"if-match with a tag fails", "\"0:3e8:0:0\"", nullptr, nullptr, nullptr, 412},
        Case{"if-match star passes", "*", nullptr, nullptr, nullptr, 200},
        Case{"if-none-match with a tag never matches", nullptr, "\"0:3e8:0:0\"", nullptr, nullptr,
             200},
        Case{"if-none-match star matches", nullptr, "*", nullptr, nullptr, 304},
        Case{"if-modified-since is ignored", nullptr, nullptr, "Fri, 31 Dec 9999 23:59:59 GMT",
             nullptr, 200},
        Case{"if-unmodified-since is ignored", nullptr, nullptr, nullptr,
             "Wed, 31 Dec 1969 23:59:59 GMT", 200},
    };
    FileFacts undated;
    undated.size = 1000;
    // Any negative second will do, since it leaves the file without both validators.
    undated.modified = platform::FileTime{-1, 0}; // before 1970
    for (const auto& c : cases) {
        FileRequest request;
        set_conditions(request, c.if_match, c.if_none_match, c.if_modified_since,
                       c.if_unmodified_since);
        const FilePlan plan = plan_file_answer(undated, request);
        EXPECT_EQ(plan.status, c.status) << c.name;
        // Accept-Ranges does not depend on the modification time, so it is the one header left
        // whatever the status: 200, 304 or 412.
        const Headers only_ranges = {{"Accept-Ranges", "bytes"}};
        EXPECT_EQ(plan.headers, only_ranges) << c.name;
    }
}

} // namespace
} // namespace caravell::http
