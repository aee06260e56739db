// The rules a PATCH of a resumable upload meets, run through the handler without sockets.
#include "sharing/resumable/resumable_api.hpp"
#include "store/resumable_uploads.hpp"
#include "support/share_fixture.hpp"

#include <gtest/gtest.h>

#include <array>

namespace caravell::sharing {
namespace {

using test_support::MemoryRequest;

// Sends a series of PATCH requests to one upload and checks, after each, the status answered and
// the offset the store then holds. The upload is made through create_upload, its id is cut from
// the Location header, and receive_bytes is called with that id. The rows share this upload, so
// each starts from the offset the previous one left and their order matters.
constexpr const char* offset_stream = "application/offset+octet-stream";

/// Creates an upload of `length` bytes named a.txt; gives its id.
std::string created(testing::ShareFixture& share, std::uint64_t length) {
    MemoryRequest post(
        bhttp::verb::post, "/api/uploads",
        {{"Upload-Length", std::to_string(length)}, {"Upload-Metadata", "filename YS50eHQ="}});
    const auto answer = share.run(create_upload(share.context, post.get()));
    EXPECT_EQ(answer.status, 201U);
    for (const auto& [name, value] : answer.headers) {
        if (name == "Location") {
            // What follows the prefix in Location is the id that receive_bytes and the store's
            // find expect.
            return value.substr(upload_path_prefix.size());
        }
    }
    // ADD_FAILURE records the failure and goes on; gtest's fatal macros return without a value, so
    // they cannot be used in a function that returns a string.
    ADD_FAILURE() << "no Location";
    return {};
}

TEST(ReceiveBytes, KeepsOnlyBytesSentAtTheUploadsOwnOffsetAndWithinItsLength) {
    struct Case {
        const char* what;
        const char* content_type;
        // Null leaves the Upload-Offset header out, a different case from "-1", which is sent but
        // refused.
        const char* offset;
        std::string body;
        unsigned status;
        std::uint64_t offset_after;
    };
    // "abc" moves the upload from 0 to 3, so sending it again at 0 conflicts. Eight more bytes at
    // 3 would reach 11 of 10 and none are kept; "de" then ends at 5.
    const std::array cases{
        Case{"no offset stream", "application/octet-stream", "0", "abc", 415, 0},
        Case{"no offset", offset_stream, nullptr, "abc", 400, 0},
        Case{"an offset that is no number", offset_stream, "-1", "abc", 400, 0},
        Case{"ahead of the upload", offset_stream, "1", "abc", 409, 0},
        Case{"at its offset", offset_stream, "0", "abc", 204, 3},
        Case{"behind it", offset_stream, "0", "abc", 409, 3},
        Case{"beyond its length", offset_stream, "3", "defghijk", 413, 3},
        Case{"a second piece", offset_stream, "3", "de", 204, 5},
    };
    testing::ShareFixture share;
    const auto id = created(share, 10);
    const store::ResumableUploads uploads(share.uploads());
    for (const auto& c : cases) {
        MemoryRequest::Headers headers{{"Content-Type", c.content_type},
                                       {"Content-Length", std::to_string(c.body.size())}};
        if (c.offset != nullptr) {
            headers.emplace_back("Upload-Offset", c.offset);
        }
        MemoryRequest patch(bhttp::verb::patch, "/api/uploads/" + id, headers, c.body);
        const auto answer = share.run(receive_bytes(share.context, patch.get(), id));
        EXPECT_EQ(answer.status, c.status) << c.what;
        // Fatal, because the next line dereferences the result of find.
        ASSERT_TRUE(uploads.find(id)) << c.what;
        EXPECT_EQ(uploads.find(id)->offset, c.offset_after) << c.what;
    }
}

} // namespace
} // namespace caravell::sharing
