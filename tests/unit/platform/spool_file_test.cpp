// Spool files: publishing never replaces, a copy to another file system is whole, and nothing is
// left behind that the next start would not remove.
#include "platform/spool_file.hpp"

#include "support/patterned_bytes.hpp"
#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

// Takes a spool file from creation and writing to publishing or discarding. Several tests run once
// with the descriptor still open and once with it closed, because the file has to reach its final
// name from either state. A helper does the creating, writing and optional closing in that order
// and hands the file over by move. The tests then publish it to a path and look at both ends: the
// target must hold the right bytes, and the spool folder must hold nothing that was not put there
// on purpose.
struct Kind {
    const char* name;
    /// Its descriptor closed once written: where the system has unnamed files, this is what
    /// gives one a name.
    bool closed;
};

constexpr std::array kinds = {Kind{"open", false}, Kind{"closed", true}};

/// A spool file of `kind` in `spool_dir` holding `bytes`, written in two pieces.
SpoolFile spool_holding(const Kind& kind, const fs::path& spool_dir, std::string_view bytes) {
    std::error_code ec;
    auto spool = SpoolFile::create(spool_dir, ec);
    if (!spool) {
        throw std::runtime_error(std::string(kind.name) + ": " + ec.message());
    }
    // Rounds down, and the second piece takes the rest, so odd lengths lose nothing: the 5 bytes
    // of "first" go in as 2 and then 3.
    const auto half = bytes.size() / 2;
    // A write returns an error code that is true on failure, so the second piece is not tried
    // after a failed first. The second write must continue where the first stopped.
    if (spool->write({bytes.data(), half}) ||
        spool->write({bytes.data() + half, bytes.size() - half})) {
        throw std::runtime_error(std::string(kind.name) + ": write failed");
    }
    if (kind.closed) {
        spool->close_descriptor();
    }
    // Dereferencing the optional gives an lvalue; without the move, the return would ask for a
    // copy of the spool file.
    return std::move(*spool);
}

/// A folder outside any TempDir, removed with what it holds at the end of the test.
struct RemovedAtEnd {
    explicit RemovedAtEnd(fs::path folder) : path(std::move(folder)) {}
    // Two copies would both remove the same folder, so copying is ruled out.
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
    ~RemovedAtEnd() {
        // The overload with an error code reports a failed removal instead of throwing, which in a
        // destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// One spool file is offered to four unusable targets in turn and then to a free one, so a refused
// publish must leave it intact and still publishable.
TEST(SpoolFile, PublishesWholeOnlyWhereNothingIsAndThenLeavesNothing) {
    for (const auto& kind : kinds) {
        test_support::TempDir dir;
        const auto spool_dir = dir.path() / "spool";
        auto spool = spool_holding(kind, spool_dir, "uploaded bytes");
        const auto taken = dir.write_file("store/taken.txt", "stored before");
        dir.make_folder("store/a folder");

        EXPECT_EQ(spool.publish(taken), std::errc::file_exists) << kind.name;
        EXPECT_EQ(dir.read_file("store/taken.txt"), "stored before") << kind.name;
        EXPECT_EQ(spool.publish(dir.path() / "store" / "a folder"), std::errc::file_exists)
            << kind.name;
        // The explicit length 3 keeps the zero byte in the name. Taken as a C string the name
        // would end at "a", and the file could land under a name that was not asked for.
        EXPECT_EQ(spool.publish(dir.path() / "store" / std::string("a\0b", 3)),
                  std::errc::invalid_argument)
            << kind.name;
        EXPECT_EQ(spool.publish(dir.path() / "store" / "missing" / "x.txt"),
                  std::errc::no_such_file_or_directory)
            << kind.name;

        // False means an empty error code, that is, success.
        EXPECT_FALSE(spool.publish(dir.path() / "store" / "new.txt")) << kind.name;
        EXPECT_EQ(dir.read_file("store/new.txt"), "uploaded bytes") << kind.name;
        EXPECT_TRUE(fs::is_empty(spool_dir)) << kind.name << ": the spool's own name is gone";
    }
}

// The link's target does not exist, so a check that follows links would call the name free. The
// link itself occupies it, and publishing must neither replace it nor create the file it points
// to.
TEST(SpoolFile, NeverPublishesOverADanglingLink) {
    SKIP_WITHOUT_SYMLINKS();
    for (const auto& kind : kinds) {
        test_support::TempDir dir;
        auto spool = spool_holding(kind, dir.path() / "spool", "uploaded bytes");
        dir.make_folder("store");
        fs::create_symlink(dir.path() / "nowhere", dir.path() / "store" / "dangling");
        EXPECT_EQ(spool.publish(dir.path() / "store" / "dangling"), std::errc::file_exists)
            << kind.name;
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << kind.name << ": a link is no room";
    }
}

TEST(SpoolFile, NeverReplacesANameThatDiffersOnlyInCaseWhereTheSystemIgnoresCase) {
    test_support::TempDir dir;
    const bool one_name = test_support::names_ignore_case(dir.path());
    dir.write_file("store/A.txt", "stored before");
    auto spool = spool_holding(kinds[0], dir.path() / "spool", "uploaded bytes");
    const auto ec = spool.publish(dir.path() / "store" / "a.txt");
    EXPECT_EQ(dir.read_file("store/A.txt"), "stored before");
    if (one_name) {
        EXPECT_EQ(ec, std::errc::file_exists);
        // A count of one shows that no second entry appeared beside A.txt. A default-constructed
        // directory iterator is the end of the range.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(dir.path() / "store"), fs::directory_iterator()),
            1);
    } else {
        EXPECT_FALSE(ec);
        EXPECT_EQ(dir.read_file("store/a.txt"), "uploaded bytes");
    }
}

TEST(SpoolFile, AFileWhoseDescriptorIsClosedWaitsUnderAPrivateName) {
    test_support::TempDir dir;
    auto spool = spool_holding(kinds[1], dir.path() / "spool", "parked");
    // The braces stand for the end iterator. The closed kind is used here because a file without a
    // descriptor needs a name in the folder to stay reachable.
    const auto waiting = std::distance(fs::directory_iterator(dir.path() / "spool"), {});
    EXPECT_EQ(waiting, 1);
    EXPECT_FALSE(spool.publish(dir.path() / "parked.txt"));
    EXPECT_EQ(dir.read_file("parked.txt"), "parked");
    EXPECT_TRUE(fs::is_empty(dir.path() / "spool"));
}

TEST(SpoolFile, UnpublishedFilesAreDiscardedAndLeftoversRemoved) {
    for (const auto& kind : kinds) {
        test_support::TempDir dir;
        const auto spool_dir = dir.path() / "spool";
        {
            auto first = spool_holding(kind, spool_dir, "first");
            auto second = spool_holding(kind, spool_dir, "second");
            // Move assignment has two duties: discard the file that the target held, and leave the
            // source without a claim on the one it gave up. Both objects are destroyed at the
            // closing brace, so the folder is checked after that.
            first = std::move(second); // the file `first` held goes now
        }
        EXPECT_TRUE(fs::is_empty(spool_dir)) << kind.name;
    }

    // A crash leaves named files only; the next start removes those and nothing else.
    test_support::TempDir dir;
    const auto spool_dir = dir.path() / "spool";
    // A crash closes every handle (Windows keeps open files listed).
    auto live = spool_holding(kinds[1], spool_dir, "as a crash would leave it");
    dir.write_file("spool/other.txt", "not a spool file");
    // The object `live` still exists here, but its descriptor is closed, so its file looks like
    // one from an earlier run and has to go.
    SpoolFile::remove_leftovers(spool_dir);
    // The one entry left is other.txt, which shows that removal picks files by name and does not
    // empty the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(spool_dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(spool_dir / "other.txt"));
}

TEST(SpoolFile, CopiesWholeToAnotherFileSystemAndNeverReplacesThere) {
    test_support::TempDir dir;
    std::string why;
    const auto other_file_system = test_support::folder_on_another_file_system(dir.path(), why);
    if (!other_file_system) {
        GTEST_SKIP() << why;
    }
    // Borrows the temporary folder's own name for the folder on the other file system. The guard
    // exists before the folder is created, so cleanup also happens if a later step throws or the
    // test returns early.
    const RemovedAtEnd store{*other_file_system / dir.path().filename()};
    fs::create_directory(store.path);
    // More than any copy buffer, and not a multiple of one.
    const auto bytes = test_support::patterned_bytes(3 * 1024 * 1024 + 17);
    for (const auto& kind : kinds) {
        auto spool = spool_holding(kind, dir.path() / "spool", bytes);
        { std::ofstream(store.path / "taken.bin") << "stored before"; }

        EXPECT_EQ(spool.publish(store.path / "taken.bin"), std::errc::file_exists) << kind.name;
        // "stored before" is 13 bytes long; another size would mean that the refused publish had
        // truncated or overwritten the file.
        EXPECT_EQ(fs::file_size(store.path / "taken.bin"), 13U) << kind.name;
        EXPECT_FALSE(spool.publish(store.path / "copied.bin")) << kind.name;
        std::ifstream in(store.path / "copied.bin", std::ios::binary);
        const std::string copied{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        // Compared inside EXPECT_TRUE so that a failure prints the size rather than two texts of 3
        // MiB.
        EXPECT_TRUE(copied == bytes) << kind.name << ": " << copied.size() << " bytes";
        EXPECT_TRUE(fs::is_empty(dir.path() / "spool")) << kind.name;
        // Frees the name for the second kind, whose publish would otherwise be refused with
        // file_exists.
        fs::remove(store.path / "copied.bin");
        fs::remove(store.path / "taken.bin");
    }
}

} // namespace
} // namespace caravell::platform
