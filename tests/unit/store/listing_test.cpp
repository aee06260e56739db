// Tests of the directory listing and its entry facts.
#include "store/listing.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using caravell::store::Entry;
using caravell::store::list_entries;
using caravell::store::shown_modified_seconds;

// Checks what list_entries returns for real files, folders and links made in temporary folders,
// and how shown_modified_seconds turns an entry's time into the one to show. Tests with several
// entries index the returned list by name, because they assume no order, and then compare it with
// a table of expected kinds. Tests with a single file first require exactly one entry and then
// read the front one. Each test builds its own TempDir, so the tests can run in any order.
constexpr std::chrono::sys_seconds stamp{1718000000s};

// emplace keeps the first entry of a name and drops later ones, so the size checks in the tests
// count distinct names.
std::map<std::string, Entry> by_name(const std::vector<Entry>& entries) {
    std::map<std::string, Entry> named;
    for (const auto& entry : entries) {
        named.emplace(entry.name, entry);
    }
    return named;
}

struct KindCase {
    const char* name;
    bool is_folder;
    bool is_plain_file;
    bool is_link;
};

// A missing name ends this helper through ASSERT_TRUE before named.at could throw, but the calling
// test goes on after it. Paths are compared as dir joined with the name, so these tables suit only
// names that are valid Unicode.
void expect_kinds(const std::map<std::string, Entry>& named, const fs::path& dir,
                  const std::vector<KindCase>& cases) {
    for (const auto& c : cases) {
        ASSERT_TRUE(named.contains(c.name)) << c.name;
        const auto& entry = named.at(c.name);
        EXPECT_EQ(entry.is_folder, c.is_folder) << c.name;
        EXPECT_EQ(entry.is_plain_file, c.is_plain_file) << c.name;
        EXPECT_EQ(entry.is_link, c.is_link) << c.name;
        EXPECT_EQ(entry.path, dir / c.name) << c.name;
        EXPECT_GE(entry.modified_seconds, 0) << c.name;
    }
}

TEST(ListEntries, ReportsSizeTimeAndKindOfEveryEntry) {
    test_support::TempDir dir;
    dir.write_file("plain.txt", "12345", stamp);
    dir.write_file(".hidden", "abc", stamp + 1s);
    dir.write_file("folder/inner.txt", "x");
    // The folder is aged after inner.txt is written, because creating a file inside a folder
    // updates the folder's own modified time. Ten seconds before the stamp gives the 1717999990
    // checked below.
    dir.set_modified("folder", stamp - 10s);

    const auto entries = list_entries(dir.path());
    ASSERT_TRUE(entries.has_value());
    const auto named = by_name(*entries);
    ASSERT_EQ(named.size(), 3U) << "no '.' or '..', nothing from inside the folder";
    expect_kinds(named, dir.path(),
                 {{"plain.txt", false, true, false},
                  {".hidden", false, true, false},
                  {"folder", true, false, false}});
    EXPECT_EQ(named.at("plain.txt").size, 5U);
    EXPECT_EQ(named.at("plain.txt").modified_seconds, 1718000000);
    EXPECT_EQ(named.at(".hidden").modified_seconds, 1718000001);
    EXPECT_EQ(named.at("folder").modified_seconds, 1717999990);
}

TEST(ListEntries, ReportsLinksAsThemselvesWithTheKindTheyLeadTo) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir dir;
    test_support::TempDir outside;
    dir.write_file("folder/inner.txt", "x");
    outside.write_file("target.txt", "0123456789");
    fs::create_directory_symlink(dir.path() / "folder", dir.path() / "link_to_folder");
    fs::create_symlink(outside.path() / "target.txt", dir.path() / "link_to_file");
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");

    const auto entries = list_entries(dir.path());
    ASSERT_TRUE(entries.has_value());
    const auto named = by_name(*entries);
    // The real folder and three links make four; target.txt lies in the other temporary folder and
    // is not counted.
    ASSERT_EQ(named.size(), 4U);
    // is_folder looks through a link while is_plain_file does not, so a link to a file is neither.
    // A dangling link must still be listed, again as neither.
    expect_kinds(named, dir.path(),
                 {{"link_to_folder", true, false, true},
                  {"link_to_file", false, false, true},
                  {"dangling", false, false, true}});
    // A link reports itself, not its target.
    EXPECT_EQ(named.at("link_to_file").size,
              test_support::link_own_size(outside.path() / "target.txt"));
}

TEST(ListEntries, RoundsTimesDownAndShowsTimesBefore1970As0) {
    test_support::TempDir dir;
    const auto file = dir.write_file("a", "");
    struct Case {
        std::chrono::file_clock::duration since_epoch;
        std::int64_t seconds;
        std::int64_t shown;
    };
    // Rounding goes towards the past: 1 ms before 1970 becomes -1, where cutting off the fraction
    // would give 0. The entry keeps the negative value, and only the shown value is raised to 0.
    // The last row is 20 years of 365 days, or -630720000 seconds.
    const std::array cases = {
        Case{1718000000s + 999ms, 1718000000, 1718000000},
        Case{0s, 0, 0},
        Case{-1s, -1, 0},
        Case{-1ms, -1, 0},
        Case{std::chrono::hours(-24 * 365 * 20), -24 * 365 * 20 * 3600, 0},
    };
    for (const auto& c : cases) {
        // The count has the file clock's precision but is read from 1970, so the cases do not
        // depend on where the file clock's own epoch lies.
        const std::chrono::sys_time<std::chrono::file_clock::duration> when{c.since_epoch};
        test_support::set_modified_time(file, when);
        const auto entries = list_entries(dir.path());
        ASSERT_TRUE(entries.has_value() && entries->size() == 1);
        EXPECT_EQ(entries->front().modified_seconds, c.seconds) << c.since_epoch.count();
        EXPECT_EQ(shown_modified_seconds(entries->front()), c.shown) << c.since_epoch.count();
    }
}

TEST(ListEntries, RepairsNamesButKeepsTheRealPath) {
    test_support::TempDir dir;
    // The stream is a temporary that creates an empty file and closes it at the end of the
    // condition, before the folder is listed.
    if (!std::ofstream(dir.path() / test_support::ill_formed_name())) {
        GTEST_SKIP() << "this file system refuses names that are no valid Unicode (Wine refuses "
                        "unpaired surrogates)";
    }
    const auto entries = list_entries(dir.path());
    ASSERT_TRUE(entries.has_value() && entries->size() == 1);
    EXPECT_EQ(entries->front().name, test_support::ill_formed_name_shown);
    EXPECT_TRUE(fs::exists(entries->front().path)) << "the path still names the file on disk";
}

TEST(ListEntries, GivesNothingForWhatCannotBeListed) {
    test_support::TempDir dir;
    dir.write_file("file.txt", "x");
    // A missing folder and a plain file give no list at all, while an empty folder gives a list
    // without entries. Callers can therefore tell a failed listing from an empty one.
    EXPECT_FALSE(list_entries(dir.path() / "missing").has_value());
    EXPECT_FALSE(list_entries(dir.path() / "file.txt").has_value());
    const auto empty = list_entries(dir.make_folder("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

} // namespace
