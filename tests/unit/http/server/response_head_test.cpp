// Tests of the status line and header block written before every answer's body.
#include "http/server/response_head.hpp"

#include <gtest/gtest.h>

#include <array>

namespace caravell::http {
namespace {

// Pins the exact text sent ahead of a body, and which statuses state a length there. The first
// test compares whole heads as strings, so header order, line ends and the closing blank line all
// count; the second asks the status predicate directly. The length is an argument of its own, not
// read from the answer, so a case can choose it freely.
TEST(ResponseHead, FramesTheAnswerForEachVersionAndConnection) {
    Answer css = text_answer(200, "text/css; charset=utf-8", "body");
    css.add_header("ETag", R"("0:4:1:0")");
    struct Case {
        const char* what = "";
        // Held by reference, so the answers must be named locals that outlive the array of cases.
        const Answer& answer;
        unsigned version = 0;
        bool keep_alive = false;
        std::optional<std::uint64_t> length;
        const char* expected = "";
    };
    const Answer not_modified = empty_answer(304);
    const Answer too_large = empty_answer(413);
    // A Connection line appears only where the wish differs from the version's default: 1.1
    // persists unless told close, 1.0 closes unless told keep-alive. 5,000,000,000 needs more than
    // 32 bits and would print as 705032704 if narrowed.
    const std::array cases = {
        Case{"1.1 kept", css, 11, true, 4,
             "HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=utf-8\r\n"
             "ETag: \"0:4:1:0\"\r\nContent-Length: 4\r\n\r\n"},
        Case{"1.1 closed", css, 11, false, 4,
             "HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=utf-8\r\n"
             "ETag: \"0:4:1:0\"\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"},
        Case{"1.0 kept", css, 10, true, 4,
             "HTTP/1.0 200 OK\r\nContent-Type: text/css; charset=utf-8\r\n"
             "ETag: \"0:4:1:0\"\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\n"},
        Case{"1.0 closed", css, 10, false, 4,
             "HTTP/1.0 200 OK\r\nContent-Type: text/css; charset=utf-8\r\n"
             "ETag: \"0:4:1:0\"\r\nContent-Length: 4\r\n\r\n"},
        Case{"no length", not_modified, 11, true, std::nullopt,
             "HTTP/1.1 304 Not Modified\r\n\r\n"},
        Case{"length past 4 GiB", too_large, 11, true, 5'000'000'000ULL,
             "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 5000000000\r\n\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(response_head(c.answer, c.version, c.keep_alive, c.length), c.expected) << c.what;
    }
}

TEST(ResponseHead, LengthIsAnnouncedExceptForInformationalNoContentAndNotModified) {
    for (const unsigned status : {100U, 101U, 204U, 304U}) {
        EXPECT_FALSE(announces_length(status)) << status;
    }
    for (const unsigned status : {200U, 206U, 400U, 404U, 412U, 416U, 500U}) {
        EXPECT_TRUE(announces_length(status)) << status;
    }
}

} // namespace
} // namespace caravell::http
