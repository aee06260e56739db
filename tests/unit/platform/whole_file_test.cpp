// Whole files: what is read, what is never overwritten, and what a replacement keeps.
#include "platform/whole_file.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

// Checks reading a file whole, creating one only where the name is free, and replacing one in a
// single call, along with the unique names. Reading gives an optional that is empty on refusal,
// while creating and replacing give an error code that is false on success. This helper reads
// results back through a plain stream, so the writing functions are judged without relying on the
// reader under test. Failed calls are followed by a look at the disk, where it matters that
// nothing changed.
std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReadWholeFile, ReadsRegularFilesAndNothingElse) {
    test_support::TempDir dir;
    // The length 3 keeps the zero byte, so a reader that treats the contents as a C string would
    // return "x" and fail.
    const auto file = dir.write_file("a.json", std::string("x\0y", 3));
    dir.make_folder("folder");

    EXPECT_EQ(read_whole_file(file), std::string("x\0y", 3));
    EXPECT_EQ(read_whole_file(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(read_whole_file(dir.path() / "folder"), std::nullopt);
    // Where "nul" names a device, reading it would give nothing rather than fail; elsewhere
    // there is no such file.
    EXPECT_EQ(read_whole_file(dir.path() / "nul"), std::nullopt);
}

TEST(ReadWholeFile, ReadsThroughLinks) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir dir;
    const auto file = dir.write_file("a.json", std::string("x\0y", 3));
    fs::create_symlink(file, dir.path() / "link.json");
    EXPECT_EQ(read_whole_file(dir.path() / "link.json"), std::string("x\0y", 3));
}

TEST(ReadWholeFile, RefusesAFifo) {
    // The helper's result is both condition and message: null means FIFOs can be made here,
    // otherwise it is the reason for skipping.
    if (const char* why = test_support::fifos_unavailable()) {
        GTEST_SKIP() << why;
    }
    test_support::TempDir dir;
    test_support::make_fifo(dir.path() / "fifo");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a reader that
    // did not refuse it could hang the test instead of failing it.
    EXPECT_EQ(read_whole_file(dir.path() / "fifo"), std::nullopt) << "a FIFO would block";
}

TEST(CreateNewFile, CreatesOnlyWhereNothingIsAndNeverOverwrites) {
    test_support::TempDir dir;
    EXPECT_FALSE(create_file(dir.path() / "new.json", "new"));
    EXPECT_EQ(contents_of(dir.path() / "new.json"), "new");

    const auto taken = dir.write_file("taken.json", "old");
    EXPECT_EQ(create_file(taken, "new"), std::errc::file_exists);
    EXPECT_EQ(contents_of(taken), "old");
    dir.make_folder("folder");
    // A folder counts as an occupied name just as a file does.
    EXPECT_EQ(create_file(dir.path() / "folder", "new"), std::errc::file_exists);
    EXPECT_EQ(create_file(dir.path() / "missing" / "new.json", "new"),
              std::errc::no_such_file_or_directory);
}

TEST(CreateNewFile, NeverFollowsADanglingLink) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir dir;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    // The link occupies the name although its target is missing, so the result is file_exists and
    // not a new file at "nowhere".
    EXPECT_EQ(create_file(dir.path() / "dangling", "new"), std::errc::file_exists);
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << "a dangling link is not followed";
}

TEST(ReplaceWholeFile, ReplacesWholeKeepsAttributesAndLeavesNoTemporaryFile) {
    test_support::TempDir dir;
    // The old text has 29 characters and the new one 3, so writing over it without truncating
    // would leave a visible tail of 26.
    const auto target = dir.write_file("real/config.json", "old contents, longer than new");
    test_support::set_distinct_attributes(target);

    ASSERT_FALSE(replace_file(target, "new"));

    EXPECT_EQ(contents_of(target), "new");
    // The attributes were set on the old file before the call, so they must still be found at this
    // path even if another file has taken its place.
    EXPECT_TRUE(test_support::has_distinct_attributes(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()),
              1)
        << "no temporary file stays behind";
    // A target that does not exist is no error for a replacement: it is created.
    EXPECT_FALSE(replace_file(dir.path() / "fresh.json", "created"));
    EXPECT_EQ(contents_of(dir.path() / "fresh.json"), "created");
}

TEST(ReplaceWholeFile, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir dir;
    const auto target = dir.write_file("real/config.json", "old contents, longer than new");
    test_support::set_distinct_attributes(target);
    fs::create_symlink(target, dir.path() / "config.json");

    ASSERT_FALSE(replace_file(dir.path() / "config.json", "new"));

    // symlink_status looks at the link itself. A replacement that put a regular file at the link's
    // path would fail here, even with the right contents.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "config.json")));
    EXPECT_EQ(contents_of(target), "new");
    EXPECT_TRUE(test_support::has_distinct_attributes(target));
    // Counts the folder of the real file, not the one that holds the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()),
              1)
        << "no temporary file stays behind";
}

TEST(ReplaceWholeFile, FailsWithoutChangeWhereTheFolderIsMissingOrTheNameIsAFolder) {
    test_support::TempDir dir;
    EXPECT_EQ(replace_file(dir.path() / "missing" / "config.json", "x"),
              std::errc::no_such_file_or_directory);
    dir.make_folder("config.json");
    EXPECT_EQ(replace_file(dir.path() / "config.json", "x"), std::errc::is_a_directory);
    // Still a folder and still empty: the refused call left no temporary file inside it.
    EXPECT_TRUE(fs::is_empty(dir.path() / "config.json"));
}

TEST(UniqueFileName, NamesDifferAndCarryThePrefix) {
    // Both calls use the same prefix, so the difference has to come from the rest of the name.
    const auto first = unique_file_name("spool-");
    const auto second = unique_file_name("spool-");
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("spool-")) << first;
}

} // namespace
} // namespace caravell::platform
