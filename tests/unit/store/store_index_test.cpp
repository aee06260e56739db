// The store index answers as the walks do, after changes made behind its back.
#include "store/store_index.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asks StoreIndex and the plain folder walks the same questions and requires equal answers, while
// files change without the index being told. The two long scenarios are functions run twice, once
// with no watch limit given and once with a limit so low that some folders go unwatched. Within a
// scenario the steps build on each other, since the same store and index are carried from one to
// the next. The sweep scenario also looks at the disk to see which files the index deleted.
constexpr std::chrono::sys_seconds now{1718000000s};
constexpr std::int64_t one_hour = 3600;

/// Every answer of the index against the walk's, for the root and each folder in it.
void expect_same_as_walks(StoreIndex& index, const fs::path& root, const std::string& after) {
    EXPECT_EQ(index.total_size(), store_total_size(root)) << after;
    std::error_code ec;
    // With the error code, a root that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        // is_directory follows links, so a linked folder in the root is compared as well.
        if (entry.is_directory()) {
            const auto walked = folder_totals(entry.path());
            const auto indexed = index.folder_totals(entry.path());
            EXPECT_EQ(indexed.file_count, walked.file_count) << after << ": " << entry.path();
            EXPECT_EQ(indexed.size, walked.size) << after << ": " << entry.path();
        }
    }
}

/// A user watch limit under which the index watches two folders: the root and one more.
constexpr std::uint64_t two_folders_watch_limit = 8;

void follows_changes_made_behind_its_back(std::optional<std::uint64_t> user_watch_limit) {
    test_support::TempDir store;
    test_support::TempDir outside;
    // The sizes differ so that a file counted in the wrong folder changes a total. Whether the
    // nested file counts is left to the walks, since expected totals are not written down here.
    store.write_file("root.bin", std::string(100, 'r'));
    store.write_file("photos/p.jpg", std::string(20, 'p'));
    store.write_file("photos/deeper/not_counted.bin", std::string(1000, 'x'));
    store.write_file("music/m.mp3", std::string(40, 'm'));
    StoreIndex index(store.path(), user_watch_limit);
    // This first question lets the index record a starting state. Without it, the first change
    // would be seen by a first reading and not as a change.
    expect_same_as_walks(index, store.path(), "the start");

    // The order matters: q.jpg is added, grown from 3 to 300 bytes, renamed to r.jpg and then
    // moved to the root, each step using the file left by the one before. The functions hold
    // references to both folders and run only in the loop below.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a file added", [&] { store.write_file("photos/q.jpg", std::string(3, 'q')); }},
        {"a file grown", [&] { store.write_file("photos/q.jpg", std::string(300, 'q')); }},
        {"a file renamed",
         [&] { fs::rename(store.path() / "photos/q.jpg", store.path() / "photos/r.jpg"); }},
        {"a file moved to another folder",
         [&] { fs::rename(store.path() / "photos/r.jpg", store.path() / "root_r.jpg"); }},
        {"a folder made with files",
         [&] { store.write_file("docs/a/b/c.txt", std::string(5, 'c')); }},
        {"a file in a new folder", [&] { store.write_file("docs/d.txt", std::string(7, 'd')); }},
        {"a folder renamed", [&] { fs::rename(store.path() / "docs", store.path() / "papers"); }},
        {"a file written in the renamed folder",
         [&] { store.write_file("papers/e.txt", std::string(11, 'e')); }},
        {"a folder moved in from outside the store",
         [&] {
             // The tree is built outside and enters the store by a single rename, so its files are
             // never created inside the store. The index has to find them by reading the folder
             // that arrived.
             outside.write_file("moving/inner/o.txt", std::string(19, 'o'));
             fs::rename(outside.path() / "moving", store.path() / "moved_in");
         }},
        {"a folder removed and made again at once",
         [&] {
             // No question is asked between the removal and the new folder. An index that goes by
             // the name alone could go on using what it knew of the old folder.
             fs::remove_all(store.path() / "papers");
             store.write_file("papers/again.txt", std::string(23, 'a'));
         }},
        {"a file written in the folder made again",
         [&] { store.write_file("papers/later.txt", std::string(29, 'l')); }},
        {"a folder removed", [&] { fs::remove_all(store.path() / "photos"); }},
        {"the same folder name made again",
         [&] { store.write_file("photos/new.jpg", std::string(13, 'n')); }},
        {"a file replaced by a folder",
         [&] {
             // The same name changes from a file of 100 bytes to a folder, so the old size must
             // leave the total and the name must now answer as a folder.
             fs::remove(store.path() / "root.bin");
             store.write_file("root.bin/inside.txt", std::string(17, 'i'));
         }},
        {"the whole store replaced at once",
         [&] {
             // This removes the root itself and not just its contents, so whatever the index had
             // tied to the old root folder no longer applies.
             fs::remove_all(store.path());
             store.write_file("c.txt", std::string(6, 'c'));
         }},
        {"a file in the replaced store", [&] { store.write_file("d/e.txt", std::string(8, 'e')); }},
    };
    // Each question follows its change at once, without a pause, so an index that caught up only
    // some time later would fail.
    for (const auto& [what, change] : changes) {
        change();
        expect_same_as_walks(index, store.path(), what);
    }
}

TEST(StoreIndex, FollowsChangesMadeBehindItsBack) {
    follows_changes_made_behind_its_back(std::nullopt);
}

// Past its share of the user's watches the folders left unwatched are walked by each call.
TEST(StoreIndex, FollowsChangesInFoldersPastItsShareOfWatches) {
    follows_changes_made_behind_its_back(two_folders_watch_limit);
}

void sweeps_what_is_expired_on_disk(std::optional<std::uint64_t> user_watch_limit) {
    test_support::TempDir store;
    // Two hours is twice the limit used below, which puts these files clearly past it.
    const auto old = now - std::chrono::seconds(2 * one_hour);
    store.write_file("old.txt", "old", old);
    store.write_file("photos/old.jpg", "old", old);
    store.write_file("photos/deep/old.bin", "old", old);
    store.write_file("music/old.mp3", "old", old);
    store.write_file("music/young.mp3", "young", now);
    store.write_file("young.txt", "young", now);
    store.write_file("refreshed.txt", "refreshed", old);
    store.write_file("aged.txt", "aged", now);
    StoreIndex index(store.path(), user_watch_limit);
    // This question makes the index read the files while refreshed.txt is still old and aged.txt
    // still young.
    EXPECT_EQ(index.total_size(), store_total_size(store.path()));

    // Times changed after the index has seen the files.
    store.set_modified("refreshed.txt", now);
    // The two files have now swapped ages. A sweep that trusted the times seen earlier would
    // delete refreshed.txt and keep aged.txt, the reverse of what is checked below.
    store.set_modified("aged.txt", old);
    // This file arrives already expired, and no question is asked before the sweep, so the sweep
    // has to discover it by itself.
    store.write_file("copied_in_old.txt", "copied", old);
    index.sweep_expired_files(one_hour, now);

    for (const auto* gone : {"old.txt", "photos/old.jpg", "photos/deep/old.bin", "music/old.mp3",
                             "aged.txt", "copied_in_old.txt"}) {
        EXPECT_FALSE(fs::exists(store.path() / gone)) << gone;
    }
    // photos/deep stays although its only file is deleted, because the sweep removes files and not
    // folders.
    for (const auto* kept : {"young.txt", "refreshed.txt", "photos/deep", "music/young.mp3"}) {
        EXPECT_TRUE(fs::exists(store.path() / kept)) << kept;
    }
    // The index must also take account of the files that its own sweep has just deleted.
    expect_same_as_walks(index, store.path(), "the sweep");

    // Nothing is expired until the young files come of age, and then they go too.
    index.sweep_expired_files(one_hour, now + std::chrono::seconds(one_hour));
    EXPECT_TRUE(fs::exists(store.path() / "young.txt"));
    // One second earlier the young files were exactly 3,600 seconds old and were kept, as the
    // limit must be exceeded. At 3,601 seconds they go, together with the refreshed file.
    index.sweep_expired_files(one_hour, now + std::chrono::seconds(one_hour + 1));
    EXPECT_FALSE(fs::exists(store.path() / "young.txt"));
    EXPECT_FALSE(fs::exists(store.path() / "refreshed.txt"));
    EXPECT_FALSE(fs::exists(store.path() / "music/young.mp3"));
}

TEST(StoreIndex, SweepsWhatIsExpiredOnDiskNotWhatWasRecorded) {
    sweeps_what_is_expired_on_disk(std::nullopt);
}

TEST(StoreIndex, SweepsFoldersPastItsShareOfWatches) {
    sweeps_what_is_expired_on_disk(two_folders_watch_limit);
}

TEST(StoreIndex, AnswersForAStoreThatAppearsLaterOrComesBack) {
    test_support::TempDir base;
    const auto root = base.path() / "uploads";
    // The index is built on a root that does not exist yet, which must count as an empty store and
    // not as an error.
    StoreIndex index(root);
    EXPECT_EQ(index.total_size(), 0);

    base.write_file("uploads/a/file.txt", std::string(9, 'f'));
    expect_same_as_walks(index, root, "the store made");
    // Losing the root a second time checks that the index drops the 9 bytes it had counted and can
    // still pick up the next root of that name.
    fs::remove_all(root);
    EXPECT_EQ(index.total_size(), 0);
    base.write_file("uploads/b.txt", std::string(4, 'b'));
    expect_same_as_walks(index, root, "the store made again");
}

TEST(StoreIndex, WithALinkInTheStoreAnswersAsTheWalk) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir store;
    test_support::TempDir outside;
    store.write_file("photos/p.jpg", std::string(20, 'p'));
    outside.write_file("linked/l.txt", std::string(40, 'l'));
    // The index is built before the link exists, so the link reaches it as a later change.
    StoreIndex index(store.path());
    expect_same_as_walks(index, store.path(), "no link yet");

    fs::create_directory_symlink(outside.path() / "linked", store.path() / "linked");
    expect_same_as_walks(index, store.path(), "a linked folder");
    // This change happens in a folder outside the root, so watching only the store's own folders
    // would miss it.
    outside.write_file("linked/m.txt", std::string(60, 'm'));
    expect_same_as_walks(index, store.path(), "a file added behind the link");
    // remove deletes the link itself and leaves the linked folder and its files alone.
    fs::remove(store.path() / "linked");
    store.write_file("photos/q.jpg", std::string(2, 'q'));
    expect_same_as_walks(index, store.path(), "the link removed");
}

TEST(StoreIndex, AFileWrittenThroughANameOutsideTheStoreIsSeen) {
    test_support::TempDir store;
    test_support::TempDir outside;
    outside.write_file("shared.bin", std::string(10, 's'));
    store.make_folder("photos");
    StoreIndex index(store.path());
    expect_same_as_walks(index, store.path(), "before the second name");

    // A hard link is a second name for the same file, so its size can change without any use of
    // the name in the store.
    fs::create_hard_link(outside.path() / "shared.bin", store.path() / "photos/shared.bin");
    expect_same_as_walks(index, store.path(), "a second name in the store");
    // The 10 bytes become 500 through the outside name. No entry in photos is added, removed or
    // renamed, yet the index must report the new size.
    outside.write_file("shared.bin", std::string(500, 's'));
    expect_same_as_walks(index, store.path(), "written through the outside name");
}

} // namespace
} // namespace caravell::store
