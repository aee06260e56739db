// Directory listings: each entry's own size, time and kind, as the system reports them.
#include "platform/directory.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lists real temporary folders and compares each entry with what was put on disk. The helper turns
// a listing into a map by file name, so the checks do not depend on the order in which the system
// returns entries. Sizes and times are set explicitly beforehand, and links are checked for their
// own facts as well as for the kind of thing they lead to.
constexpr std::chrono::sys_seconds stamp{1718000000s};

// Throws when the listing fails, because a function that returns a value cannot use the ASSERT
// macros; the test framework reports the exception as a failure.
std::map<std::string, DirectoryEntry> listed(const fs::path& dir) {
    std::map<std::string, DirectoryEntry> named;
    auto entries = list_directory(dir);
    if (!entries) {
        throw std::runtime_error("cannot list " + dir.string());
    }
    for (auto& entry : *entries) {
        // The name is copied out as UTF-8 bytes before the entry, with its path, is moved into the
        // map.
        const auto name = entry.path.filename().u8string();
        named.emplace(std::string(name.begin(), name.end()), std::move(entry));
    }
    return named;
}

// Takes the file clock's fine duration rather than whole seconds, so a test can set fractions and
// times before 1970.
void set_time(const fs::path& path, std::chrono::file_clock::duration since_1970) {
    test_support::set_modified_time(
        path, std::chrono::sys_time<std::chrono::file_clock::duration>{since_1970});
}

TEST(ListDirectory, ReportsSizesTimesAndKindsOfFilesAndFolders) {
    test_support::TempDir dir;
    dir.write_file("plain.txt", "12345", stamp);
    dir.write_file("empty", "", stamp - 1s);
    dir.write_file("folder/inner.txt", "x");
    // Creating a file changes its folder's time, so this comes after inner.txt is written.
    dir.set_modified("folder", stamp - 10s);
    const auto big = dir.write_file("big.bin", "");
    test_support::set_sparse_size(big, (std::uint64_t{1} << 32) + 7); // past 32 bits
    // The time is set after the size, since resizing would change it again. The extra 999 ms must
    // be dropped, not rounded up.
    set_time(big, 1718000000s + 999ms);
    const auto old = dir.write_file("old.txt", "x");
    // Rounding down takes -1.5 s to -2; cutting off the fraction would give -1.
    set_time(old, -1500ms);

    const auto named = listed(dir.path());
    ASSERT_EQ(named.size(), 5U) << "no '.' or '..', nothing from inside the folder";

    struct Case {
        const char* name;
        std::uint64_t size;
        std::int64_t modified_seconds;
    };
    for (const auto& c :
         {Case{"plain.txt", 5, 1718000000}, Case{"empty", 0, 1717999999},
          Case{"big.bin", (std::uint64_t{1} << 32) + 7, 1718000000}, Case{"old.txt", 1, -2}}) {
        // Stops here when a name is absent, before at() would throw without saying which row
        // failed.
        ASSERT_TRUE(named.contains(c.name)) << c.name;
        const auto& entry = named.at(c.name);
        EXPECT_EQ(entry.path, dir.path() / c.name) << c.name;
        EXPECT_EQ(entry.size, c.size) << c.name;
        EXPECT_EQ(entry.modified_seconds, c.modified_seconds) << c.name << ": rounded down";
        EXPECT_FALSE(entry.is_directory || entry.leads_to_directory || entry.is_link) << c.name;
    }
    const auto& folder = named.at("folder");
    EXPECT_TRUE(folder.is_directory);
    EXPECT_TRUE(folder.leads_to_directory);
    EXPECT_FALSE(folder.is_link);
    EXPECT_EQ(folder.modified_seconds, 1717999990);
}

TEST(ListDirectory, ReportsLinksThemselvesAndWhereTheyLead) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir dir;
    dir.write_file("folder/inner.txt", "x");
    const auto target = dir.write_file("target.txt", "0123456789");
    fs::create_directory_symlink(dir.path() / "folder", dir.path() / "to_folder");
    fs::create_symlink(target, dir.path() / "to_file");
    // The link's target does not exist, yet the link must still be listed, as an entry that leads
    // to no folder.
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
    test_support::set_link_modified(dir.path() / "to_file", stamp);

    const auto named = listed(dir.path());
    ASSERT_EQ(named.size(), 5U);
    const auto& to_folder = named.at("to_folder");
    EXPECT_TRUE(to_folder.is_link && to_folder.leads_to_directory && !to_folder.is_directory);
    const auto& to_file = named.at("to_file");
    EXPECT_TRUE(to_file.is_link && !to_file.leads_to_directory && !to_file.is_directory);
    // The target holds ten bytes, while on POSIX systems a link's own size is the length of the
    // path it stores.
    EXPECT_EQ(to_file.size, test_support::link_own_size(target)) << "the link's own size";
    EXPECT_EQ(to_file.modified_seconds, 1718000000) << "the link's own time";
    const auto& dangling = named.at("dangling");
    EXPECT_TRUE(dangling.is_link && !dangling.leads_to_directory && !dangling.is_directory);
}

// A folder that cannot be listed gives no value, while an empty one gives a value with no entries,
// so callers can tell them apart.
TEST(ListDirectory, GivesNothingForWhatCannotBeListedAndNoEntriesForAnEmptyFolder) {
    test_support::TempDir dir;
    const auto file = dir.write_file("file.txt", "x");
    EXPECT_FALSE(list_directory(dir.path() / "missing").has_value());
    EXPECT_FALSE(list_directory(file).has_value());
    const auto empty = list_directory(dir.make_folder("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace caravell::platform
