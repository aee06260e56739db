// AppendFile: bytes land after what the file holds, and a missing file is never created.
#include "platform/append_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace caravell::platform {
namespace {

// Reopens one file for each piece and checks that the writes add up, so \"abc\" followed by
// \"de\", nothing and \"fgh\" reads \"abcdefgh\". A write returns an error code, so false means
// success, and an empty piece succeeds without changing the file.
TEST(AppendFile, AppendsAfterTheBytesAlreadyThereAcrossOpenings) {
    test_support::TempDir dir;
    const auto path = dir.write_file("part", "abc");
    for (const std::string_view piece : {"de", "", "fgh"}) {
        std::error_code ec;
        auto file = AppendFile::open(path, ec);
        ASSERT_TRUE(file) << ec.message();
        EXPECT_FALSE(file->write(piece));
    }
    EXPECT_EQ(dir.read_file("part"), "abcdefgh");
}

// The last check matters because opening for append creates a missing file in many file APIs.
TEST(AppendFile, AMissingFileIsAnErrorAndStaysMissing) {
    test_support::TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(AppendFile::open(dir.path() / "missing", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

} // namespace
} // namespace caravell::platform
