// Whole files: what is read, what is never overwritten, and what a replacement keeps.
#include "platform/whole_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReadWholeFile, ReadsRegularFilesThroughLinksAndNothingElse) {
    test_support::TempDir dir;
    const auto file = dir.write_file("a.json", std::string("x\0y", 3));
    fs::create_symlink(file, dir.path() / "link.json");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    dir.make_folder("folder");

    EXPECT_EQ(read_whole_file(file), std::string("x\0y", 3));
    EXPECT_EQ(read_whole_file(dir.path() / "link.json"), std::string("x\0y", 3));
    EXPECT_EQ(read_whole_file(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(read_whole_file(dir.path() / "folder"), std::nullopt);
    EXPECT_EQ(read_whole_file(dir.path() / "fifo"), std::nullopt) << "a FIFO would block";
}

TEST(CreateFile, CreatesOnlyWhereNothingIsAndNeverOverwrites) {
    test_support::TempDir dir;
    EXPECT_FALSE(create_file(dir.path() / "new.json", "new"));
    EXPECT_EQ(contents_of(dir.path() / "new.json"), "new");

    const auto taken = dir.write_file("taken.json", "old");
    EXPECT_EQ(create_file(taken, "new"), std::errc::file_exists);
    EXPECT_EQ(contents_of(taken), "old");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    EXPECT_EQ(create_file(dir.path() / "dangling", "new"), std::errc::file_exists);
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << "a dangling link is not followed";
}

TEST(ReplaceFile, ReplacesWholeKeepsLinksAndPermissionsAndLeavesNoTemporaryFile) {
    test_support::TempDir dir;
    const auto target = dir.write_file("real/config.json", "old contents, longer than new");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, dir.path() / "config.json");

    ASSERT_FALSE(replace_file(dir.path() / "config.json", "new"));

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "config.json")));
    EXPECT_EQ(contents_of(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()),
              1)
        << "no temporary file stays behind";
    EXPECT_FALSE(replace_file(dir.path() / "fresh.json", "created"));
    EXPECT_EQ(contents_of(dir.path() / "fresh.json"), "created");
}

TEST(ReplaceFile, FailsWithoutChangeWhereTheFolderIsMissing) {
    test_support::TempDir dir;
    EXPECT_EQ(replace_file(dir.path() / "missing" / "config.json", "x"),
              std::errc::no_such_file_or_directory);
}

TEST(UniqueFileName, NamesDifferAndCarryThePrefix) {
    const auto first = unique_file_name("spool-");
    const auto second = unique_file_name("spool-");
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("spool-")) << first;
}

} // namespace
} // namespace caravell::platform
