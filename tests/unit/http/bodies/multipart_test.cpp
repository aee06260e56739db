// Tests of the multipart/form-data reader: boundaries, framing, headers, limits, chunking.
#include "http/bodies/multipart.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace caravell::http {
namespace {

using namespace std::string_literals;

// Runs MultipartReader over literal bodies and compares the handler calls, which Recorder writes
// down as text, with an expected list. Bodies go through expect_events or read_in_chunks_of to
// read_split, which feeds a fresh reader piece by piece, finishes it and returns the events; the
// list must not depend on the cuts. Recorder also checks the order of calls: no part opens inside
// another, data comes only inside a part, and nothing follows form_end. A few tests drive a reader
// directly to look at spans, held bytes or repeated finishes.
const char* failure_name(MultipartFailure reason) {
    switch (reason) {
    case MultipartFailure::not_multipart:
        return "not_multipart";
    case MultipartFailure::no_delimiter:
        return "no_delimiter";
    case MultipartFailure::bad_delimiter:
        return "bad_delimiter";
    case MultipartFailure::malformed_headers:
        return "malformed_headers";
    case MultipartFailure::headers_too_long:
        return "headers_too_long";
    case MultipartFailure::text_field_too_long:
        return "text_field_too_long";
    case MultipartFailure::truncated:
        return "truncated";
    }
    // The switch has no default label, so compilers that check enum switches can point out an
    // enumerator without a case. Only a value outside the cases above gets here.
    return "?";
}

// Records the events as text. A part's data is collected and recorded at its end, and dropped
// when the part fails, so the record does not depend on how the body was cut into chunks.
class Recorder : public MultipartHandler {
public:
    std::vector<std::string> events;
    std::size_t data_calls = 0;
    // Views of the bytes passed to part_data, not copies. They may be read only while the fed
    // buffer is alive; the pointer itself is what shows that data was not copied.
    std::vector<std::span<const char>> spans;

    // The return value tells the reader how to treat the part. The name is looked at first, so a
    // part called "skipped" is discarded even if it has a filename. Otherwise a filename means
    // streaming, and its absence means a text field, which is subject to the text limit.
    PartReading part_begin(const PartHeaders& headers) override {
        check_open_form();
        EXPECT_FALSE(in_part_) << "part_begin inside a part";
        in_part_ = true;
        data_.clear();
        std::string event = "begin " + headers.name;
        // Tests whether a filename was given, not whether it has characters: filename="" is
        // recorded as "filename=" and the part is streamed. An empty content type, in contrast, is
        // left out of the record.
        if (headers.filename) {
            event += " filename=" + *headers.filename;
        }
        if (!headers.content_type.empty()) {
            event += " type=" + headers.content_type;
        }
        events.push_back(event);
        if (headers.name == "skipped") {
            return PartReading::discard;
        }
        return headers.filename ? PartReading::stream : PartReading::text_field;
    }
    void part_data(std::span<const char> bytes) override {
        check_open_form();
        EXPECT_TRUE(in_part_) << "part_data outside a part";
        // The reader must not report empty pieces. A part without data gets part_begin and
        // part_end with no part_data between them.
        EXPECT_FALSE(bytes.empty());
        ++data_calls;
        spans.push_back(bytes);
        data_.append(bytes.data(), bytes.size());
    }
    void part_end() override {
        check_open_form();
        EXPECT_TRUE(in_part_) << "part_end outside a part";
        in_part_ = false;
        // Written even when no bytes came, so an empty part shows as "data " with nothing behind
        // it.
        events.push_back("data " + data_);
        events.push_back("end");
    }
    // May come inside a part or between parts, so in_part_ is cleared without being checked. A
    // failed part gets no part_end, and what data_ holds of it is never recorded; the next
    // part_begin clears it.
    void item_failed(MultipartFailure reason) override {
        check_open_form();
        in_part_ = false;
        events.push_back("failed "s + failure_name(reason));
    }
    void form_end() override {
        check_open_form();
        EXPECT_FALSE(in_part_) << "form_end inside a part";
        form_ended_ = true;
        events.push_back("form_end");
    }

private:
    // Runs first in each handler method, form_end included, so a second form_end is reported as
    // well. EXPECT rather than ASSERT lets the recording go on, and the full event list still
    // shows up in the comparison.
    void check_open_form() const { EXPECT_FALSE(form_ended_) << "event after form_end"; }

    bool in_part_ = false;
    bool form_ended_ = false;
    std::string data_;
};

// The same six characters are written out in field, close_delimiter and the literal bodies, so
// they have to change together.
constexpr std::string_view boundary = "AaB03x";

// The events of `body` fed in chunks that end at the given positions, then finished.
std::vector<std::string> read_split(std::string_view body, const std::vector<std::size_t>& cuts,
                                    MultipartLimits limits = {}) {
    // A fresh reader and recorder for each call, so no state passes from one way of cutting to the
    // next.
    MultipartReader reader{std::string(boundary), limits};
    Recorder recorder;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        // Cuts must ascend and stay within the body, because cut - from is unsigned and would
        // wrap. A cut at 0 gives an empty first chunk, so feeding nothing must leave the events
        // unchanged.
        reader.feed(std::span<const char>(body.data() + from, cut - from), recorder);
        from = cut;
    }
    // The rest goes in even when there are no cuts, which is how a body is fed whole. A cut at the
    // end of the body makes this last chunk empty.
    reader.feed(std::span<const char>(body.data() + from, body.size() - from), recorder);
    // A chunk that stops early looks the same as a body that stops early, so only finish tells the
    // reader that no more is coming. The truncated cases depend on it.
    reader.finish(recorder);
    return recorder.events;
}

// `size` must not be 0, or the loop would never advance. Ten bytes in chunks of 4 give the cuts 4
// and 8, hence pieces of 4, 4 and 2 bytes. A size equal to the body's length or larger gives no
// cuts, so the body goes in whole.
std::vector<std::string> read_in_chunks_of(std::string_view body, std::size_t size,
                                           MultipartLimits limits = {}) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = size; cut < body.size(); cut += size) {
        cuts.push_back(cut);
    }
    return read_split(body, cuts, limits);
}

// Checks that `body` gives `expected` fed whole, cut once at every position, and byte by byte.
void expect_events(std::string_view name, std::string_view body,
                   const std::vector<std::string>& expected, MultipartLimits limits = {}) {
    EXPECT_EQ(read_split(body, {}, limits), expected) << name << " (whole)";
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        // ASSERT stops at the first bad position instead of repeating the failure for each later
        // one. It leaves only this helper, so the caller goes on with its next case. The loop
        // reads the body size() + 1 times, which makes the cost quadratic; the tests with long
        // bodies use read_in_chunks_of with a few sizes instead.
        ASSERT_EQ(read_split(body, {cut}, limits), expected) << name << " (cut at " << cut << ")";
    }
    EXPECT_EQ(read_in_chunks_of(body, 1, limits), expected) << name << " (byte by byte)";
}

// Builds a part without a filename, which Recorder takes as a text field. The CRLF at the end
// belongs to the delimiter that must follow, not to the value: field("a", "1") gives the data "1"
// once another field or close_delimiter is appended. The name is put between the quotes without
// escaping.
std::string field(std::string_view name, std::string_view value) {
    return "--AaB03x\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
           "\"\r\n\r\n" + std::string(value) + "\r\n";
}

// Starts without a CRLF because field already ends in one.
const std::string close_delimiter = "--AaB03x--\r\n";

TEST(MultipartBoundary, TakesTheBoundaryOfFormDataTypesOnly) {
    struct Case {
        const char* name;
        std::string content_type;
        std::optional<std::string> expected;
    };
    // Used for both sides of the length limit: 70 characters are taken, and one more gives
    // nullopt.
    const std::string seventy(70, 'b');
    // White space around the type, the parameter name and an unquoted value is dropped. Quotes
    // allow a space or a colon inside the boundary, as in "a b:c", but a boundary that ends in a
    // space, or holds a quote or a control character, is refused even when quoted. The first
    // boundary parameter counts, so abc wins over a later def.
    const std::array cases = {
        Case{"token", "multipart/form-data; boundary=AaB03x", "AaB03x"},
        Case{"browser", "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxk",
             "----WebKitFormBoundary7MA4YWxk"},
        Case{"quoted, odd case", "Multipart/Form-Data; BOUNDARY=\"a b:c\"", "a b:c"},
        Case{"no space, other parameter first", "multipart/form-data;charset=utf-8;boundary=xyz",
             "xyz"},
        Case{"first boundary wins", "multipart/form-data; boundary=abc; boundary=def", "abc"},
        Case{"white space around", "  multipart/form-data ; boundary = abc ", "abc"},
        Case{"70 characters", "multipart/form-data; boundary=" + seventy, seventy},
        Case{"71 characters", "multipart/form-data; boundary=" + seventy + "b", std::nullopt},
        Case{"another multipart", "multipart/mixed; boundary=abc", std::nullopt},
        Case{"not multipart", "application/x-www-form-urlencoded", std::nullopt},
        Case{"no parameters", "multipart/form-data", std::nullopt},
        Case{"no boundary", "multipart/form-data; charset=utf-8", std::nullopt},
        Case{"empty", "multipart/form-data; boundary=", std::nullopt},
        Case{"empty quoted", "multipart/form-data; boundary=\"\"", std::nullopt},
        Case{"unclosed quote", "multipart/form-data; boundary=\"abc", std::nullopt},
        Case{"control character", "multipart/form-data; boundary=a\rb", std::nullopt},
        Case{"quote inside", "multipart/form-data; boundary=\"a\\\"b\"", std::nullopt},
        Case{"ends in a space", "multipart/form-data; boundary=\"ab \"", std::nullopt},
        Case{"empty type", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(multipart_boundary(c.content_type), c.expected) << c.name;
    }
}

TEST(MultipartReader, ReadsFramingTheSameWhateverTheChunks) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> events;
    };
    // Failures differ in how far they reach. Malformed headers cost one part, and reading goes on
    // at the next delimiter. A bad delimiter ends the form: in the junk case the field behind it
    // is not reported. Spaces and tabs may stand between the boundary and its CRLF, but not
    // between the boundary and the closing dashes. A body that breaks off gives "failed
    // truncated", with a "begin" before it only if the headers were complete. Each list ends in
    // form_end, whatever failed.
    const std::array cases = {
        Case{"field and file",
             field("action", "upload") +
                 "--AaB03x\r\nContent-Disposition: form-data; name=\"files[]\"; "
                 "filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nline 1\r\nline 2\r\n" +
                 close_delimiter,
             {"begin action", "data upload", "end", "begin files[] filename=a.txt type=text/plain",
              "data line 1\r\nline 2", "end", "form_end"}},
        Case{"preamble and epilogue are ignored",
             "preamble\r\n--AaB03 no\r\n" + field("a", "1") + "--AaB03x--epilogue\r\n--AaB03x\r\n",
             {"begin a", "data 1", "end", "form_end"}},
        Case{"CRLF before the first delimiter",
             "\r\n" + field("a", "1") + close_delimiter,
             {"begin a", "data 1", "end", "form_end"}},
        Case{"close delimiter without CRLF",
             field("a", "1") + "--AaB03x--",
             {"begin a", "data 1", "end", "form_end"}},
        Case{"padding after delimiters",
             "--AaB03x \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--AaB03x  --\r\n",
             {"begin a", "data 1", "end", "failed bad_delimiter", "form_end"}},
        Case{"padding then CRLF",
             "--AaB03x \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n" + close_delimiter,
             {"begin a", "data 1", "end", "form_end"}},
        Case{"near delimiters are data",
             field("a", "x\r\n--AaB03\r\r\n--AaB0\r\n-AaB03x\r--AaB03xa--AaB03x\r\n--aaB03x\r") +
                 close_delimiter,
             {"begin a",
              "data x\r\n--AaB03\r\r\n--AaB0\r\n-AaB03x\r--AaB03xa--AaB03x\r\n--aaB03x\r", "end",
              "form_end"}},
        // The CRLF that ends the headers also starts a delimiter right behind them.
        Case{"a value that starts with the delimiter ends its part",
             field("a", "--AaB03x") + field("b", "\r\n") + close_delimiter,
             {"begin a", "data ", "end", "failed malformed_headers", "begin b", "data \r\n", "end",
              "form_end"}},
        Case{"empty parts",
             "--AaB03x\r\n\r\n\r\n--AaB03x\r\n\r\n--AaB03x\r\nContent-Disposition: form-data; "
             "name=f; filename=\"\"\r\n\r\n\r\n" +
                 close_delimiter,
             {"begin ", "data ", "end", "begin ", "data ", "end", "begin f filename=", "data ",
              "end", "form_end"}},
        Case{"headers without a body",
             "--AaB03x\r\nContent-Disposition: form-data; name=a\r\n\r\n" + close_delimiter,
             {"begin a", "data ", "end", "form_end"}},
        Case{"no close delimiter",
             field("a", "1") + field("b", "cut off"),
             {"begin a", "data 1", "end", "begin b", "failed truncated", "form_end"}},
        Case{"cut inside the data",
             field("a", "1") + "--AaB03x\r\n\r\npartial\r\n--AaB",
             {"begin a", "data 1", "end", "begin ", "failed truncated", "form_end"}},
        Case{"cut inside the headers",
             field("a", "1") + "--AaB03x\r\nContent-Dispos",
             {"begin a", "data 1", "end", "failed truncated", "form_end"}},
        Case{"cut after a delimiter",
             field("a", "1") + "--AaB03x",
             {"begin a", "data 1", "end", "failed truncated", "form_end"}},
        Case{"garbage", "this is not a form", {"failed no_delimiter", "form_end"}},
        Case{"empty body", "", {"failed no_delimiter", "form_end"}},
        Case{"bare line feeds",
             "--AaB03x\nContent-Disposition: form-data; name=a\n\n1\n--AaB03x--\n",
             {"failed bad_delimiter", "form_end"}},
        Case{"junk after a delimiter",
             field("a", "1") + "--AaB03xjunk\r\n" + field("b", "2"),
             {"begin a", "data 1", "end", "failed bad_delimiter", "form_end"}},
        Case{"single dash after a delimiter",
             field("a", "1") + "--AaB03x-\r\n",
             {"begin a", "data 1", "end", "failed bad_delimiter", "form_end"}},
        Case{"CR without LF after a delimiter",
             field("a", "1") + "--AaB03x\rX",
             {"begin a", "data 1", "end", "failed bad_delimiter", "form_end"}},
        Case{"form fed after its end", close_delimiter + field("a", "1"), {"form_end"}},
    };
    for (const auto& c : cases) {
        expect_events(c.name, c.body, c.events);
    }
}

// Each header block is put on a part with the data "1", followed by a good part. The second part
// shows that the reader finds its place again after headers it had to refuse.
TEST(MultipartReader, ReadsPartHeaders) {
    struct Case {
        const char* name;
        std::string headers;
        std::vector<std::string> events;
    };
    const std::vector<std::string> fine = {"begin b", "data 2", "end", "form_end"};
    // Takes the list by value, so the shared tail is appended to the case's own copy. `fine` is
    // captured by reference and has to outlive the calls.
    const auto then_fine = [&](std::vector<std::string> first) {
        first.insert(first.end(), fine.begin(), fine.end());
        return first;
    };
    // A backslash escapes only a quote or another backslash, so C:\dir\x.txt comes through whole.
    // filename* wins over filename when it can be decoded, and the result is UTF-8: the Latin-1
    // byte %E9 becomes C3 A9. A bad escape such as %G1 or an unknown charset falls back to the
    // plain filename. Repeated parameters and repeated headers keep the first one. A line that
    // starts with a space continues the header before it, so it is an error when there is none.
    const std::array cases = {
        Case{"quoted", "Content-Disposition: form-data; name=\"a\"; filename=\"x.txt\"",
             then_fine({"begin a filename=x.txt", "data 1", "end"})},
        Case{"tokens, any case",
             "content-DISPOSITION:form-data;NAME=a;FileName=x.txt\r\nCONTENT-TYPE:  image/png ",
             then_fine({"begin a filename=x.txt type=image/png", "data 1", "end"})},
        Case{"escapes", R"(Content-Disposition: form-data; name="a\"b"; filename="q\\\"x")",
             then_fine({"begin a\"b filename=q\\\"x", "data 1", "end"})},
        Case{"Windows path keeps its backslashes",
             R"(Content-Disposition: form-data; name="f"; filename="C:\dir\x.txt")",
             then_fine({"begin f filename=C:\\dir\\x.txt", "data 1", "end"})},
        Case{"semicolon inside quotes",
             "Content-Disposition: form-data; name=\"a;b\"; filename=\"x; y.txt\"",
             then_fine({"begin a;b filename=x; y.txt", "data 1", "end"})},
        Case{"raw UTF-8",
             "Content-Disposition: form-data; name=\"f\"; filename=\"\xC3\xA9t\xC3\xA9\"",
             then_fine({"begin f filename=\xC3\xA9t\xC3\xA9", "data 1", "end"})},
        Case{"extended filename is preferred",
             "Content-Disposition: form-data; name=f; filename=\"plain.txt\"; "
             "filename*=UTF-8''na%C3%AFve%20file.txt",
             then_fine({"begin f filename=na\xC3\xAFve file.txt", "data 1", "end"})},
        Case{"extended filename in Latin-1",
             "Content-Disposition: form-data; name=f; filename*=iso-8859-1'en'caf%E9",
             then_fine({"begin f filename=caf\xC3\xA9", "data 1", "end"})},
        Case{"broken extended filename falls back",
             "Content-Disposition: form-data; name=f; filename=\"plain.txt\"; "
             "filename*=UTF-8''bad%G1",
             then_fine({"begin f filename=plain.txt", "data 1", "end"})},
        Case{"unknown charset falls back",
             "Content-Disposition: form-data; name=f; filename=p; filename*=koi8-r''x",
             then_fine({"begin f filename=p", "data 1", "end"})},
        Case{"first parameter wins",
             "Content-Disposition: form-data; name=a; name=z; filename=x; filename=y",
             then_fine({"begin a filename=x", "data 1", "end"})},
        Case{"first header wins",
             "Content-Disposition: form-data; name=a\r\nContent-Disposition: form-data; name=z",
             then_fine({"begin a", "data 1", "end"})},
        Case{"flag parameters and other headers",
             "X-Other: 1\r\nContent-Disposition: form-data; hidden; name=a;; ",
             then_fine({"begin a", "data 1", "end"})},
        Case{"folded header", "Content-Disposition: form-data;\r\n name=\"a\"",
             then_fine({"begin a", "data 1", "end"})},
        Case{"no disposition", "Content-Type: text/plain",
             then_fine({"begin  type=text/plain", "data 1", "end"})},
        Case{"unclosed quote", "Content-Disposition: form-data; name=\"a",
             then_fine({"failed malformed_headers"})},
        Case{"line without colon", "Content-Disposition: form-data; name=a\r\nnonsense",
             then_fine({"failed malformed_headers"})},
        Case{"empty header name", ": value", then_fine({"failed malformed_headers"})},
        Case{"space in header name", "Content Disposition: form-data; name=a",
             then_fine({"failed malformed_headers"})},
        Case{"fold without a header", " name=a", then_fine({"failed malformed_headers"})},
        Case{"bare line feed", "Content-Disposition: form-data; name=a\nX: y",
             then_fine({"failed malformed_headers"})},
    };
    for (const auto& c : cases) {
        // c.headers has no line end of its own. The first CRLF added here ends its last line and
        // the second is the blank line before the data.
        const std::string body =
            "--AaB03x\r\n" + c.headers + "\r\n\r\n1\r\n" + field("b", "2") + close_delimiter;
        expect_events(c.name, body, c.events);
    }
}

// Headers must end in a blank line. When a delimiter comes first, the part is given up without a
// "begin", and the delimiter is used to start the next part, so field b is not lost.
TEST(MultipartReader, ADelimiterInsideTheHeadersEndsTheBrokenPart) {
    expect_events("delimiter in headers",
                  "--AaB03x\r\nContent-Disposition: form-data; name=a\r\n" + field("b", "2") +
                      close_delimiter,
                  {"failed malformed_headers", "begin b", "data 2", "end", "form_end"});
    // With no header line at all, a delimiter here is still an error. This differs from an empty
    // header block closed by a blank line, which gives a valid part with an empty name.
    expect_events("delimiter right after the delimiter line",
                  "--AaB03x\r\n" + field("b", "2") + close_delimiter,
                  {"failed malformed_headers", "begin b", "data 2", "end", "form_end"});
}

TEST(MultipartReader, BoundsTheHeaderBlock) {
    const std::string start = "Content-Disposition: form-data; name=a\r\nX-Pad: ";
    // `size` counts the header lines without the CRLF CRLF that closes them. `start` is 47 bytes,
    // so a block of 8192 gets 8145 bytes of padding. A size below start.size() would wrap in the
    // subtraction.
    const auto body_with_headers_of = [&](std::size_t size) {
        return "--AaB03x\r\n" + start + std::string(size - start.size(), 'p') + "\r\n\r\n1\r\n" +
               field("b", "2") + close_delimiter;
    };
    const std::vector<std::string> next = {"begin b", "data 2", "end", "form_end"};
    std::vector<std::string> accepted = {"begin a", "data 1", "end"};
    accepted.insert(accepted.end(), next.begin(), next.end());
    std::vector<std::string> refused = {"failed headers_too_long"};
    refused.insert(refused.end(), next.begin(), next.end());

    // No limits are passed below, so this checks the default: 8192 bytes are accepted and 8193 are
    // refused.
    const std::string at_limit = body_with_headers_of(8 * 1024);
    const std::string over_limit = body_with_headers_of(8 * 1024 + 1);
    // The last size feeds at_limit in one piece. over_limit is one byte longer, so it arrives as
    // that piece and a final single byte.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, at_limit.size()}) {
        EXPECT_EQ(read_in_chunks_of(at_limit, chunk), accepted) << chunk;
        EXPECT_EQ(read_in_chunks_of(over_limit, chunk), refused) << chunk;
    }

    // The next delimiter can lie right where the header limit cuts the block.
    const MultipartLimits small{.max_header_bytes = 48, .max_text_field_bytes = 64};
    // "X: " and 44 zeros are 47 bytes, so the limit of 48 falls between the CR and the LF that
    // start the next delimiter. If the reader dropped that CR with the oversized block, it would
    // miss the delimiter and lose field b.
    expect_events("delimiter across the header limit",
                  "--AaB03x\r\nX: " + std::string(44, '0') + "\r\n" + field("b", "2") +
                      close_delimiter,
                  {"failed headers_too_long", "begin b", "data 2", "end", "form_end"}, small);
    // One part can fail twice: first when the block passes 48 bytes, then at finish, because no
    // delimiter came to end the skipping.
    expect_events("endless header block", "--AaB03x\r\n" + std::string(100, 'h'),
                  {"failed headers_too_long", "failed truncated", "form_end"}, small);
}

TEST(MultipartReader, BoundsTextFieldsButNotStreamedParts) {
    // The filename makes Recorder answer with stream, which takes the part out of the text limit.
    const auto file = [](std::string_view value) {
        return "--AaB03x\r\nContent-Disposition: form-data; name=f; filename=big.bin\r\n\r\n" +
               std::string(value) + "\r\n";
    };
    // Exactly the default text limit, which must still be accepted; the next string is one byte
    // over it.
    const std::string at_limit(64 * 1024, 't');
    const std::string over_limit(64 * 1024 + 1, 't');
    // Each CR could be the start of a delimiter, so the reader has to decide about every byte of a
    // part more than three times the text limit.
    const std::string large_file(200 * 1024, '\r');
    // The oversized value appears twice: as a text field, where it fails, and as "skipped", where
    // discarding means no limit and no data. Small or valid parts stand behind them to show that
    // reading goes on.
    const std::string body = field("a", at_limit) + field("b", over_limit) + file(large_file) +
                             field("skipped", over_limit) + field("c", "3") + close_delimiter;
    // The field that is too long has a "begin" but no "data" and no "end", since the failure takes
    // the place of part_end.
    const std::vector<std::string> expected = {"begin a",
                                               "data " + at_limit,
                                               "end",
                                               "begin b",
                                               "failed text_field_too_long",
                                               "begin f filename=big.bin",
                                               "data " + large_file,
                                               "end",
                                               "begin skipped",
                                               "data ",
                                               "end",
                                               "begin c",
                                               "data 3",
                                               "end",
                                               "form_end"};
    // The body has over 400,000 bytes, too many to try a cut at each position, so a few sizes
    // stand in for that. 65536 is the text limit itself.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{5}, std::size_t{1000}, std::size_t{65536}, body.size()}) {
        EXPECT_EQ(read_in_chunks_of(body, chunk), expected) << chunk;
    }
}

TEST(MultipartReader, HandsDataOnWithoutCopyingIt) {
    const std::string data(100'000, 'd');
    const std::string body =
        "--AaB03x\r\nContent-Disposition: form-data; name=f; filename=x\r\n\r\n" + data + "\r\n" +
        close_delimiter;
    MultipartReader reader{std::string(boundary)};
    Recorder recorder;
    // Fed in one call, so the data lies in one unbroken stretch of `body` and can be reported as a
    // single span.
    reader.feed(body, recorder);
    // ASSERT, because the lines below index spans[0].
    ASSERT_EQ(recorder.spans.size(), 1u);
    // Compares addresses, not contents: an equal copy in a buffer of the reader would fail here.
    // `body` must stay alive and unchanged until then.
    EXPECT_EQ(recorder.spans[0].data(), body.data() + body.find(data));
    EXPECT_EQ(recorder.spans[0].size(), data.size());
    // True without a call to finish, since the close delimiter already ended the form.
    EXPECT_TRUE(reader.ended());
}

TEST(MultipartReader, HoldsLessThanADelimiterOnHostileData) {
    // Data full of almost-delimiters, fed in chunks that cut them everywhere.
    std::string data;
    // Each round adds ten bytes, nine of which match the start of a delimiter, for 200,000 bytes
    // in all.
    for (int i = 0; i < 20'000; ++i) {
        data += "\r\n--AaB03";
        data += static_cast<char>('a' + i % 23); // never the 'x' of the boundary
    }
    const std::string body =
        "--AaB03x\r\nContent-Disposition: form-data; name=f; filename=x\r\n\r\n" + data + "\r\n" +
        close_delimiter;
    const std::size_t data_start = body.find(data);
    // None of these sizes shares a factor with the ten-byte pattern, so the chunk ends move
    // through all of its offsets.
    for (const std::size_t chunk : {std::size_t{3}, std::size_t{9}, std::size_t{4093}}) {
        MultipartReader reader{std::string(boundary)};
        Recorder recorder;
        std::size_t most_held = 0;
        for (std::size_t from = 0; from < body.size(); from += chunk) {
            reader.feed(
                std::span<const char>(body).subspan(from, std::min(chunk, body.size() - from)),
                recorder);
            // Header bytes may be held until their block is complete, and the bound is not about
            // them. Counting starts with the first chunk that begins behind the start of the data.
            if (from > data_start) {
                most_held = std::max(most_held, reader.buffered_bytes());
            }
        }
        reader.finish(recorder);
        // The delimiter with its CRLF is 10 bytes, so at most 9 may be held: the longest beginning
        // that could still turn into one. Anything more would mean that data is being kept back
        // without need.
        EXPECT_LT(most_held, std::string_view("\r\n--AaB03x").size()) << chunk;
        const std::vector<std::string> expected = {"begin f filename=x", "data " + data, "end",
                                                   "form_end"};
        EXPECT_EQ(recorder.events, expected) << chunk;
    }
}

TEST(MultipartReader, ReadsManySmallParts) {
    std::string body;
    for (int i = 0; i < 10'000; ++i) {
        body += field("n", std::to_string(i));
    }
    body += close_delimiter;
    for (const std::size_t chunk : {std::size_t{7}, body.size()}) {
        const auto events = read_in_chunks_of(body, chunk);
        // Three events for each part and one form_end make 30,001. ASSERT guards the indexing
        // below.
        ASSERT_EQ(events.size(), 10'000u * 3 + 1) << chunk;
        // Part i starts at index 3 * i and its data is one further, so the last part's data is at
        // 29,998.
        EXPECT_EQ(events[3 * 9'999 + 1], "data 9999") << chunk;
        EXPECT_EQ(events.back(), "form_end") << chunk;
    }
}

TEST(MultipartReader, WithoutAUsableBoundaryReportsOneFailureAndTheEnd) {
    // An empty boundary, one with a line break and one with a quote; the constructor accepts each,
    // and the failure arrives as an event.
    for (const char* bad : {"", "a\r\nb", "a\"b"}) {
        MultipartReader reader{bad};
        Recorder recorder;
        reader.feed(field("a", "1") + close_delimiter, recorder);
        // More input after the failure, and a second finish, must add no events. Only the total is
        // compared, so the test does not settle whether feed or finish reports the failure.
        reader.feed("more"s, recorder);
        reader.finish(recorder);
        reader.finish(recorder);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"failed not_multipart", "form_end"}))
            << bad;
    }
    // With nothing fed, finish alone has to report both events.
    MultipartReader unfed{""};
    Recorder recorder;
    unfed.finish(recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"failed not_multipart", "form_end"}));
}

} // namespace
} // namespace caravell::http
