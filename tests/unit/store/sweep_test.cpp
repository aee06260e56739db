// Tests of the expiry sweep: what it deletes, what it keeps, and where it never goes.
#include "store/sweep.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using caravell::store::sweep_expired_files;

// Runs sweep_expired_files over small stores and then looks at the disk to see what is left. Age
// is the difference between a given moment and a file's modified time, and the tests set both, so
// none has to wait. The link tests give links times of their own and look at them through
// symlink_status, which examines the link and not its target. They are skipped where links cannot
// be made.
constexpr std::chrono::sys_seconds now{1718000000s};
constexpr std::int64_t one_hour = 3600;

using test_support::set_link_modified;

TEST(SweepExpiredFiles, DeletesOnlyFilesStrictlyOlderThanTheLimit) {
    test_support::TempDir store;
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool survives;
    };
    // The limit itself is kept: 3,600 seconds stays and 3,601 goes. A time 60 seconds ahead gives
    // a negative age, which is never past the limit. Rows with slashes check that the same rule
    // holds at each depth and that a leading dot protects nothing.
    const std::array cases = {
        Case{"exactly_one_hour.txt", 3600s, true},
        Case{"one_second_more.txt", 3601s, false},
        Case{"fresh.txt", 0s, true},
        Case{"from_the_future.txt", -60s, true},
        Case{".dotfile", 7200s, false},
        Case{"folder/old_inside_folder.txt", 7200s, false},
        Case{"folder/young_inside_folder.txt", 60s, true},
        Case{"emptied/only.txt", 3601s, false},
        Case{"folder/deeper/two_levels_down.txt", 3601s, false},
        Case{"folder/deeper/deepest/three_levels_down.txt", 99999s, false},
    };
    for (const auto& c : cases) {
        store.write_file(c.name, "x", now - c.age);
    }
    sweep_expired_files(store.path(), one_hour, now);
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(store.path() / c.name), c.survives) << c.name;
    }
    for (const char* folder : {"folder", "emptied", "folder/deeper", "folder/deeper/deepest"}) {
        EXPECT_TRUE(fs::is_directory(store.path() / folder)) << "folders are never deleted";
    }
}

TEST(SweepExpiredFiles, NeverDeletesFoldersHoweverOld) {
    test_support::TempDir store;
    store.make_folder("old/older");
    // Times are set after both folders exist, because making the inner folder would refresh the
    // time of the outer one.
    store.set_modified("old/older", now - 99999s);
    store.set_modified("old", now - 99999s);
    sweep_expired_files(store.path(), one_hour, now);
    EXPECT_TRUE(fs::is_directory(store.path() / "old/older"));
}

TEST(SweepExpiredFiles, DoesNothingWhenOffOrWhenNoAgeCanBeComputed) {
    struct Case {
        const char* name = "";
        std::int64_t expiry_seconds = 0;
        std::chrono::sys_seconds now;
    };
    // With zero or a negative limit taken literally, nearly every file would be too old, so such
    // limits must switch the sweep off. The most negative value has no positive counterpart in 64
    // bits, so code that negated it would overflow.
    const std::array cases = {
        Case{"expiry zero", 0, now},
        Case{"expiry negative", -3600, now},
        Case{"expiry most negative", std::numeric_limits<std::int64_t>::min(), now},
        Case{"clock before 1970", one_hour, std::chrono::sys_seconds{-5s}},
    };
    for (const auto& c : cases) {
        test_support::TempDir store;
        // Every case gets a new store, so a file wrongly deleted in one cannot affect the next. A
        // time of 0 makes the file as old as a file with an age can be.
        const auto file = store.write_file("ancient.txt", "x", std::chrono::sys_seconds{0s});
        sweep_expired_files(store.path(), c.expiry_seconds, c.now);
        EXPECT_TRUE(fs::exists(file)) << c.name;
    }
}

TEST(SweepExpiredFiles, KeepsFilesModifiedBefore1970) {
    test_support::TempDir store;
    // Plain subtraction would make this the oldest file of the three, yet it must stay, because
    // times before 1970 count as having no age.
    store.write_file("before_1970.txt", "x", std::chrono::sys_seconds{-86400s * 365});
    store.write_file("one_second_before.txt", "x", std::chrono::sys_seconds{-1s});
    // Zero is the first time that has an age, here 1,718,000,000 seconds, which is far past the
    // limit. One second earlier there is none.
    store.write_file("at_1970.txt", "x", std::chrono::sys_seconds{0s});
    sweep_expired_files(store.path(), one_hour, now);
    EXPECT_TRUE(fs::exists(store.path() / "before_1970.txt")) << "no age, never swept";
    EXPECT_TRUE(fs::exists(store.path() / "one_second_before.txt")) << "no age, never swept";
    EXPECT_FALSE(fs::exists(store.path() / "at_1970.txt")) << "1970 itself has an age";
}

TEST(SweepExpiredFiles, IgnoresAMissingRoot) {
    test_support::TempDir store;
    // There is nothing to check afterwards: the call passes by returning without an exception.
    sweep_expired_files(store.path() / "missing", one_hour, now);
    const auto file = store.write_file("root_is_a_file", "x", now - 7200s);
    // The file is two hours old, so it would be deleted if the root were judged like an entry.
    sweep_expired_files(file, one_hour, now);
    EXPECT_TRUE(fs::exists(file)) << "a root that is a file is not listed, so not swept";
}

TEST(SweepExpiredFiles, JudgesLinksByTheirOwnAgeAndNeverDeletesOutsideTheStore) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir store;
    test_support::TempDir outside;
    const auto old_target = outside.write_file("old_target.txt", "x", now - 7200s);
    const auto linked_old = outside.write_file("shared/old.txt", "x", now - 7200s);
    const auto linked_new = outside.write_file("shared/new.txt", "x", now - 60s);
    const auto young_link = store.path() / "young_link";
    const auto old_link = store.path() / "old_link";
    const auto old_dangling = store.path() / "old_dangling";
    // Link and target get different ages, young and old, so the result shows which of the two was
    // judged.
    fs::create_symlink(old_target, young_link);
    set_link_modified(young_link, now - 60s);
    fs::create_symlink(old_target, old_link);
    set_link_modified(old_link, now - 7200s);
    // The target is never created, so no age could be read through this link, only its own.
    fs::create_symlink(store.path() / "gone", old_dangling);
    set_link_modified(old_dangling, now - 7200s);
    fs::create_directory_symlink(outside.path() / "shared", store.path() / "shared");
    const auto inside_old = store.write_file("real/old.txt", "x", now - 7200s);
    // The folder real can now be reached in two ways. Its old file must go once, and meeting the
    // folder again through the alias must do no harm.
    fs::create_directory_symlink(store.path() / "real", store.path() / "alias");

    sweep_expired_files(store.path(), one_hour, now);

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(young_link))) << "a young link stays";
    // exists on a symlink_status is true for any link still on disk. Asking about the path would
    // follow the link, and a dangling one would seem deleted even when it was still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_link))) << "an old link is deleted";
    EXPECT_TRUE(fs::exists(old_target)) << "deleting a link leaves its target";
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_dangling))) << "a dangling link is a file";
    EXPECT_TRUE(fs::exists(linked_old)) << "a linked folder outside the store is not swept";
    EXPECT_TRUE(fs::exists(linked_new));
    EXPECT_FALSE(fs::exists(inside_old)) << "a folder inside the store is swept";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store.path() / "alias")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store.path() / "shared")));
}

TEST(SweepExpiredFiles, EndsOnLinkCycles) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir store;
    const auto inner_old = store.write_file("a/old.txt", "x", now - 7200s);
    const auto inner_new = store.write_file("a/new.txt", "x", now - 60s);
    // Each link leads back up, twice per folder, which would never end without a guard.
    fs::create_directory_symlink(store.path(), store.path() / "a/up");
    fs::create_directory_symlink(store.path() / "a", store.path() / "a/self");
    fs::create_directory_symlink(store.path(), store.path() / "loop");
    // This link names itself, so following it fails instead of leading to a folder. It is judged
    // by its own time, which is set to a young one so that it should stay.
    fs::create_symlink(store.path() / "knot", store.path() / "knot");
    set_link_modified(store.path() / "knot", now - 60s);

    sweep_expired_files(store.path(), one_hour, now);

    // Ending is not enough: the guard against cycles must still let the sweep reach and delete the
    // old file in a.
    EXPECT_FALSE(fs::exists(inner_old));
    EXPECT_TRUE(fs::exists(inner_new));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store.path() / "a/up")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store.path() / "knot")));
}

TEST(SweepExpiredFiles, WalksEveryLevelOfAStoreReachedThroughALink) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir store;
    test_support::TempDir outside;
    const auto deep_old = store.write_file("a/b/c/old.txt", "x", now - 7200s);
    const auto deep_new = store.write_file("a/b/c/new.txt", "x", now - 60s);
    const auto side_old = store.write_file("a/side/old.txt", "x", now - 7200s);
    // A second way into a folder already on the walk is not a reason to stop short.
    fs::create_directory_symlink(store.path() / "a/b", store.path() / "a/side/to_b");
    // The sweep starts from this link, so the root it is given differs in text from the real path
    // of the store. Folders below it must still count as inside the store.
    fs::create_directory_symlink(store.path(), outside.path() / "store_link");

    sweep_expired_files(outside.path() / "store_link", one_hour, now);

    EXPECT_FALSE(fs::exists(deep_old));
    EXPECT_FALSE(fs::exists(side_old));
    EXPECT_TRUE(fs::exists(deep_new));
}

TEST(SweepExpiredFiles, ToleratesEntriesVanishingUnderConcurrentSweeps) {
    test_support::TempDir store;
    constexpr int count = 300;
    // Half of the files lie in f and half in the root, so the two sweeps can meet at both levels.
    for (int i = 0; i < count; ++i) {
        store.write_file("f/" + std::to_string(i), "x", now - 7200s);
        store.write_file(std::to_string(i), "x", now - 7200s);
    }
    // Each sweep lists entries that the other deletes first; the losing deletions are ignored.
    std::thread other([&] { sweep_expired_files(store.path(), one_hour, now); });
    sweep_expired_files(store.path(), one_hour, now);
    // The checks must wait for the join, because the other sweep may still be deleting when this
    // one returns.
    other.join();
    EXPECT_TRUE(fs::is_empty(store.path() / "f"));
    // The one entry left is the folder f itself, so all 300 files in the root are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.path()), fs::directory_iterator()), 1);
}

} // namespace
