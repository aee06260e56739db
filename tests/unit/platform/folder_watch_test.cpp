// Changes seen through a FolderWatch: each kind that alters a listing, a size or an age, seen as
// soon as the call that made it has returned.
#include "platform/folder_watch.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Makes real changes in watched folders and reads them back as lists of touched paths. The fixture
// builds two nested folders and watches each by its own call, because watching the outer one does
// not cover what happens inside the inner one. Each test then makes a change and takes the result
// at once, without waiting. Taking the changes also empties them, so every step starts from
// nothing.
class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        watch = FolderWatch::open();
        // Skipping in SetUp also keeps the test body from running, so the tests can use the watch
        // without checking it.
        if (!watch) {
            GTEST_SKIP() << "this system has no folder notifications the program relies on";
        }
        dir.write_file("outer/inner/deep.txt", "deep");
        dir.write_file("outer/file.txt", "file");
        ASSERT_TRUE(watch->add(dir.path() / "outer"));
        ASSERT_TRUE(watch->add(dir.path() / "outer" / "inner"));
        // The files were written before their folders were added, so nothing may be pending yet.
        ASSERT_TRUE(watch->take_changes().paths.empty());
    }

    fs::path outer() const { return dir.path() / "outer"; }
    fs::path inner() const { return outer() / "inner"; }

    test_support::TempDir dir;
    // Declared after the folder, so it is destroyed before it.
    std::unique_ptr<FolderWatch> watch;
};

TEST_F(FolderWatchTest, EachKindOfChangeNamesTheEntriesItTouched) {
    // The steps build on each other and cannot be reordered: file.txt is renamed in one and
    // removed under its new name in a later one.
    const std::vector<std::tuple<std::string, std::function<void()>, Paths>> changes = {
        {"created", [&] { dir.write_file("outer/new.txt", "new"); }, {outer() / "new.txt"}},
        {"grown",
         [&] { std::ofstream(outer() / "file.txt", std::ios::app) << "more"; },
         {outer() / "file.txt"}},
        {"touched",
         [&] {
             // Moving the time back nine hours makes sure it really differs, however coarse the
             // file system's clock is.
             fs::last_write_time(outer() / "file.txt",
                                 fs::last_write_time(outer() / "file.txt") - std::chrono::hours(9));
         },
         {outer() / "file.txt"}},
        {"renamed",
         [&] { fs::rename(outer() / "file.txt", outer() / "renamed.txt"); },
         {outer() / "file.txt", outer() / "renamed.txt"}},
        {"removed", [&] { fs::remove(outer() / "renamed.txt"); }, {outer() / "renamed.txt"}},
        {"folder made", [&] { fs::create_directory(outer() / "made"); }, {outer() / "made"}},
        {"deeper",
         [&] { dir.write_file("outer/inner/deep.txt", "changed"); },
         {inner() / "deep.txt"}},
    };
    for (const auto& [what, change, expected] : changes) {
        change();
        const auto seen = watch->take_changes();
        // The comparison includes order, so a rename must give the old name before the new one. A
        // new file that is created and then written must still appear only once.
        EXPECT_EQ(seen.paths, expected) << what;
        EXPECT_FALSE(seen.missed) << what;
    }
}

TEST_F(FolderWatchTest, AFolderRemovedIsReportedAndNoLongerWatched) {
    fs::remove_all(inner());
    const auto seen = watch->take_changes().paths;
    // Only the presence of both paths is checked, so other paths and any order are accepted.
    for (const auto& path : {inner() / "deep.txt", inner()}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), path), seen.end()) << path;
    }

    fs::create_directories(inner());
    dir.write_file("outer/inner/again.txt", "again");
    // The new folder has the old path but no watch. The outer folder reports that inner appeared,
    // while again.txt inside it goes unseen.
    EXPECT_EQ(watch->take_changes().paths, Paths{inner()});
}

TEST_F(FolderWatchTest, ManyChangesToOneEntryAreReportedOnce) {
    // Each round opens, writes and closes the file, so many notices for one path must merge into
    // one.
    for (int i = 0; i < 200; ++i) {
        std::ofstream(outer() / "file.txt", std::ios::app) << i;
    }
    EXPECT_EQ(watch->take_changes().paths, Paths{outer() / "file.txt"});
    EXPECT_TRUE(watch->take_changes().paths.empty());
}

TEST(FolderWatch, WatchesNoMoreFoldersThanItWasGiven) {
    auto watch = FolderWatch::open(2);
    if (!watch) {
        GTEST_SKIP() << "this system has no folder notifications the program relies on";
    }
    test_support::TempDir dir;
    for (const auto* name : {"a/x", "b/x", "c/x"}) {
        dir.write_file(name, "x");
    }
    EXPECT_TRUE(watch->add(dir.path() / "a"));
    EXPECT_TRUE(watch->add(dir.path() / "b"));
    EXPECT_FALSE(watch->add(dir.path() / "c")) << "past its share";
    // A folder gone gives its watch back.
    fs::remove_all(dir.path() / "a");
    // The place is expected to be free only after the removal has been taken in, so this call
    // comes before the next add and its result is not needed.
    watch->take_changes();
    EXPECT_TRUE(watch->add(dir.path() / "c"));
}

} // namespace
} // namespace caravell::platform
