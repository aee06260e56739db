// Previews and downloads through the handlers: what a browser may run, and what it only saves.
#include "sharing/browse/stored_file.hpp"

#include "http/fields/query.hpp"
#include "support/share_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace caravell::sharing {
namespace {

using test_support::MemoryRequest;

// Puts files into a share's uploads folder, calls the preview and download handlers with in-memory
// requests, and judges the headers of the answers. This helper returns the first header whose name
// matches exactly, case included, and an empty optional if there is none. The handlers get the
// query parsed from the same request they are given.
std::optional<std::string> header_of(const http::Answer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

TEST(PreviewAnswer, SandboxesEveryTypeThatCanRunScript) {
    struct Case {
        const char* stored;
        bool sandboxed;
    };
    // The upper-case .HTM case shows that the extension's case does not matter, and the one
    // without an extension that a missing type needs no sandbox.
    const std::array cases{
        Case{"1_page.html", true},  Case{"1_PAGE.HTM", true},      Case{"1_drawing.svg", true},
        Case{"1_feed.xml", true},   Case{"1_page.xhtml", true},    Case{"1_report.cdfx", true},
        Case{"1_photo.png", false}, Case{"1_notes.txt", false},    Case{"1_song.mp3", false},
        Case{"1_script.js", false}, Case{"1_no_extension", false},
    };
    testing::ShareFixture share;
    for (const auto& c : cases) {
        share.dir.write_file(std::string("uploads/") + c.stored, "<x/>");
        const auto target = std::string("/api?preview=") + c.stored;
        MemoryRequest request(bhttp::verb::get, target);
        const auto answer =
            preview_answer(*share.context, request.get(), http::parse_query(request.get().query()));
        EXPECT_EQ(answer.status, 200U) << c.stored;
        // An empty optional compares unequal to the text, so a missing header counts as not
        // sandboxed.
        EXPECT_EQ(header_of(answer, "Content-Security-Policy") == "sandbox", c.sandboxed)
            << c.stored;
        // Expected for sandboxed and other files alike, so that a browser keeps to the declared
        // type instead of guessing a script or page from the contents.
        EXPECT_EQ(header_of(answer, "X-Content-Type-Options"), "nosniff") << c.stored;
    }
}

TEST(DownloadAnswer, OffersTheOriginalNameAsAnAttachmentThatRunsNothing) {
    testing::ShareFixture share;
    share.dir.write_file("uploads/1700000000_page.html", "<script>x</script>");
    MemoryRequest request(bhttp::verb::get, "/api?download=1700000000_page.html");
    const auto answer =
        download_answer(*share.context, request.get(), http::parse_query(request.get().query()));
    EXPECT_EQ(answer.status, 200U);
    EXPECT_EQ(header_of(answer, "Content-Type"), "application/octet-stream");
    // The stored name's leading "1700000000_" is gone, so the browser saves the file as page.html.
    EXPECT_EQ(header_of(answer, "Content-Disposition"), "attachment; filename=\"page.html\"");
}

} // namespace
} // namespace caravell::sharing
