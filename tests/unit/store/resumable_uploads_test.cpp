// Resumable uploads at rest: ids, what a restarted program finds, the room held, and the sweep
// of abandoned uploads.
#include "store/resumable_uploads.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace caravell::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks ResumableUploads both by its answers and by the files it keeps, a .part file with the
// received bytes and a .json file with the description, both named by the upload's id. The tests
// write, age or delete these files directly to reach states such as a half-received or abandoned
// upload. The size of the .part file gives the offset, and its modified time shows how long the
// upload has been idle. Tests that set file times pass the fixed moment below; those that leave
// fresh times pass wall_now.
constexpr std::chrono::sys_seconds now{1718000000s};
constexpr std::string_view first_id = "0123456789abcdef0123456789abcdef";
constexpr std::string_view second_id = "fedcba9876543210fedcba9876543210";
/// No bound on what one client's uploads may hold.
constexpr std::uint64_t unbounded = std::numeric_limits<std::int64_t>::max();

/// The moment files written by the test were last changed, as a clock reading.
std::chrono::sys_seconds wall_now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

/// A store root inside a TempDir, with its spool folder beside it as the program has it.
struct StoreRoot {
    test_support::TempDir dir;
    // Members are initialised in the order they are declared: the folder is made inside dir, and
    // uploads is then built on root. Moving either line up would use a member before it exists.
    fs::path root = dir.make_folder("uploads");
    ResumableUploads uploads{root};

    // Repeats the store's layout on disk, so it must change along with that layout. The suffix
    // includes its dot.
    fs::path upload_file(std::string_view id, std::string_view suffix) const {
        return dir.path() / ".caravell-spool" / "resumable" /
               (std::string(id) + std::string(suffix));
    }
};

TEST(UploadIds, OnlyThirtyTwoLowerCaseHexDigitsAreIds) {
    struct Case {
        std::string_view text;
        bool is_id;
    };
    // The false rows of near-ids each break one rule: upper case, 31 digits, 33 digits, and a
    // slash among 32 characters. The id becomes part of a file name, so a slash would point into
    // another folder.
    const std::array cases{
        Case{first_id, true},
        Case{"0123456789ABCDEF0123456789ABCDEF", false},
        Case{"0123456789abcdef0123456789abcde", false},
        Case{"0123456789abcdef0123456789abcdef0", false},
        Case{"0123456789abcdef/123456789abcdef", false},
        Case{"..", false},
        Case{"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_upload_id(c.text), c.is_id) << c.text;
    }
    const auto id = new_upload_id();
    EXPECT_TRUE(is_upload_id(id)) << id;
    EXPECT_NE(new_upload_id(), id);
}

TEST(ResumableUploads, AreFoundFromTheDiskWithTheirOffsetAndHoldTheirWholeLength) {
    StoreRoot store;
    // create gives a value that tests false on success, as publish and mark_progress do, so
    // ASSERT_FALSE here means that the call worked.
    ASSERT_FALSE(store.uploads.create(first_id, {1000, "r\xc3\xa9sum\xc3\xa9 \"1\".pdf", "docs"}));
    ASSERT_FALSE(store.uploads.create(second_id, {24, "b.bin", ""}));
    // These bytes play the part of a client that has sent 300 of its 1,000. The stream is a
    // temporary, so the file is closed and complete before it is looked up.
    std::ofstream(store.uploads.data_path(first_id), std::ios::binary | std::ios::app)
        << std::string(300, 'x');

    // Another object over the same folder: what a restarted program sees.
    const ResumableUploads reopened(store.root);
    const auto state = reopened.find(first_id);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->offset, 300U);
    EXPECT_EQ(state->upload.length, 1000U);
    EXPECT_EQ(state->upload.file_name, "r\xc3\xa9sum\xc3\xa9 \"1\".pdf");
    EXPECT_EQ(state->upload.folder, "docs");
    EXPECT_FALSE(reopened.find("00000000000000000000000000000000"));
    // Partial bytes are not stored files: the whole length stays held until the end.
    EXPECT_EQ(reopened.room_held(wall_now(), unbounded), 1024);

    // Taking an upload removes it from what find and room_held report. Of the 1,024 bytes held,
    // 1,000 belonged to this one, 300 received and 700 to come, which leaves the 24 of the other.
    // The call succeeds with only 300 bytes present, so checking that an upload is complete is up
    // to the caller.
    auto data = reopened.take_complete(first_id);
    EXPECT_FALSE(reopened.find(first_id));
    EXPECT_EQ(reopened.room_held(wall_now(), unbounded), 24);
    ASSERT_FALSE(data.publish(store.root / "stored.pdf"));
    EXPECT_EQ(fs::file_size(store.root / "stored.pdf"), 300U);
    EXPECT_FALSE(fs::exists(store.upload_file(first_id, ".part")));

    reopened.remove(second_id);
    EXPECT_EQ(reopened.room_held(wall_now(), unbounded), 0);
    // The folder must be empty, so no description may stay behind for either the taken or the
    // removed upload.
    EXPECT_TRUE(fs::is_empty(store.upload_file(first_id, ".part").parent_path()));
}

TEST(ResumableUploads, AnUnreadableDescriptionIsNoUpload) {
    StoreRoot store;
    ASSERT_FALSE(store.uploads.create(first_id, {10, "a", ""}));
    // In order: an empty file, a wrong outer type, a negative length, a fractional length, a
    // number as the file name, and a missing folder.
    const std::array descriptions{"",
                                  "[]",
                                  "{\"length\":-1,\"file_name\":\"a\",\"folder\":\"\"}",
                                  "{\"length\":1.5,\"file_name\":\"a\",\"folder\":\"\"}",
                                  "{\"length\":1,\"file_name\":2,\"folder\":\"\"}",
                                  "{\"length\":1,\"file_name\":\"a\"}"};
    for (const auto* description : descriptions) {
        // Opening without append replaces the previous description, while the .part file stays in
        // place throughout.
        std::ofstream(store.upload_file(first_id, ".json"), std::ios::binary) << description;
        EXPECT_FALSE(store.uploads.find(first_id)) << description;
        EXPECT_EQ(store.uploads.room_held(wall_now(), unbounded), 0) << description;
    }
}

TEST(ResumableUploads, HoldRoomForTheBytesToComeOnlyWhileFedAndUpToEachClientsShare) {
    StoreRoot store;
    struct Upload {
        std::string_view id;
        std::uint64_t length;
        std::size_t received;
        std::string client;
        std::chrono::seconds idle;
    };
    const std::array uploads{
        // One client's two uploads expect 900 + 400 bytes: held up to its share of 1,000.
        Upload{"00000000000000000000000000000001", 1000, 100, "10.0.0.1", 0s},
        Upload{"00000000000000000000000000000002", 400, 0, "10.0.0.1", 3600s},
        // Idle for more than an hour: only what it received still counts.
        Upload{"00000000000000000000000000000003", 5000, 30, "10.0.0.1", 3601s},
        // Another client's upload counts apart.
        Upload{"00000000000000000000000000000004", 300, 50, "10.0.0.2", 10s},
    };
    for (const auto& u : uploads) {
        ASSERT_FALSE(store.uploads.create(u.id, {u.length, "a.bin", "", u.client}));
        std::ofstream(store.uploads.data_path(u.id), std::ios::binary)
            << std::string(u.received, 'x');
        // The time is set after the bytes are written, because writing would set it to the real
        // clock again.
        test_support::set_modified_time(store.upload_file(u.id, ".part"), now - u.idle);
    }
    // Received bytes count for every upload, whether idle or fed, and no client's share limits
    // them.
    const std::int64_t received = 100 + 30 + 50;
    // The first client still expects 900 + 400 = 1,300 bytes, cut to its share of 1,000; the
    // second expects 300 - 50 = 250. With the 180 received that makes 1,430. The upload idle for
    // exactly 3,600 seconds still counts as fed.
    EXPECT_EQ(store.uploads.room_held(now, 1000), received + 1000 + 250);
    EXPECT_EQ(store.uploads.room_held(now, unbounded), received + 900 + 400 + 250);
    EXPECT_EQ(store.uploads.room_held(now, 0), received);

    // Progress makes an idle upload hold its room again.
    ASSERT_FALSE(store.uploads.mark_progress(uploads[2].id, now));
    // The third upload now adds the 5,000 - 30 = 4,970 bytes it still expects, which brings the
    // total to 6,700.
    EXPECT_EQ(store.uploads.room_held(now, unbounded), received + 900 + 400 + 4970 + 250);
    EXPECT_EQ(store.uploads.find(uploads[2].id)->upload.client, "10.0.0.1");

    EXPECT_EQ(store.uploads.remove_all(), uploads.size());
    EXPECT_EQ(store.uploads.room_held(now, unbounded), 0);
    EXPECT_TRUE(fs::is_empty(store.upload_file(first_id, ".part").parent_path()));
}

TEST(ResumableUploads, OnlyUploadsIdleForMoreThanADayAreSwept) {
    StoreRoot store;
    struct Case {
        std::string_view id;
        std::chrono::seconds idle;
        bool described;
        bool survives;
    };
    // Exactly 24 hours is kept and one second more is swept, while a time in the future counts as
    // not idle. Data without a description follows the same limit, so a .part file is not removed
    // merely because its .json is missing.
    const std::array cases{
        Case{"00000000000000000000000000000001", 24h, true, true},
        Case{"00000000000000000000000000000002", 24h + 1s, true, false},
        Case{"00000000000000000000000000000003", -1h, true, true},
        Case{"00000000000000000000000000000004", 1h, false, true},
        Case{"00000000000000000000000000000005", 25h, false, false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(store.uploads.create(c.id, {10, "a", ""}));
        if (!c.described) {
            fs::remove(store.upload_file(c.id, ".json"));
        }
        test_support::set_modified_time(store.upload_file(c.id, ".part"), now - c.idle);
    }
    // A description whose data is gone is swept at once; other files are left alone.
    ASSERT_FALSE(store.uploads.create(first_id, {10, "a", ""}));
    fs::remove(store.upload_file(first_id, ".part"));
    // At 48 hours this file is well past the limit, so its age cannot be what spares it.
    const auto other = store.dir.write_file(".caravell-spool/resumable/notes.txt", "x", now - 48h);

    store.uploads.remove_abandoned(now);

    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(store.upload_file(c.id, ".part")), c.survives) << c.id;
        // A description is expected only where the upload survives and the test had not deleted
        // the .json itself.
        EXPECT_EQ(fs::exists(store.upload_file(c.id, ".json")), c.survives && c.described) << c.id;
    }
    EXPECT_FALSE(fs::exists(store.upload_file(first_id, ".json")));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
} // namespace caravell::store
