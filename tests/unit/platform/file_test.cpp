// Files opened for serving: only regular files on disk, with their size and time, and never in
// the way of deleting them.
#include "platform/file.hpp"

#include "platform/whole_file.hpp"
#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Opens files in a temporary folder for reading and checks the size and time reported through the
// open object. Failures come back as an empty result with the reason in the error code, so both
// are checked. The cases cover values that narrow or careless conversions get wrong, things that
// are not regular files, and deletion while the file is open.
constexpr std::chrono::sys_seconds stamp{1718000000s};

TEST(ReadOnlyFile, GivesTheSizeAndTimeOfARegularFile) {
    test_support::TempDir dir;
    const auto path = dir.write_file("a.txt", "12345", stamp);
    std::error_code ec;
    const auto file = ReadOnlyFile::open(path, ec);
    ASSERT_TRUE(file.has_value()) << ec.message();
    EXPECT_FALSE(ec);
    EXPECT_EQ(file->size(), 5U);
    EXPECT_EQ(file->modified().seconds, 1718000000);
    EXPECT_EQ(file->modified().nanoseconds, 0U);
}

// The nanoseconds are never negative, so -1.5 s becomes -2 s plus 500,000,000 ns, not -1 s minus
// half a second.
TEST(ReadOnlyFile, SplitsTimesBefore1970IntoNegativeSecondsAndPositiveNanoseconds) {
    test_support::TempDir dir;
    const auto path = dir.write_file("old.txt", "x");
    const std::chrono::sys_time<std::chrono::file_clock::duration> when{-1500ms};
    test_support::set_modified_time(path, when);
    std::error_code ec;
    const auto file = ReadOnlyFile::open(path, ec);
    ASSERT_TRUE(file.has_value()) << ec.message();
    EXPECT_EQ(file->modified().seconds, -2);
    EXPECT_EQ(file->modified().nanoseconds, 500'000'000U);
}

TEST(ReadOnlyFile, GivesTheWholeSizeOfAFileBeyondFourGibibytes) {
    test_support::TempDir dir;
    const auto path = dir.write_file("big.bin", "");
    // A size cut to 32 bits would come out as 3. The file is made sparse, so the test need not
    // write four gibibytes.
    constexpr std::uint64_t size = (std::uint64_t{1} << 32) + 3; // past 32 bits
    test_support::set_sparse_size(path, size);
    std::error_code ec;
    const auto file = ReadOnlyFile::open(path, ec);
    ASSERT_TRUE(file.has_value()) << ec.message();
    EXPECT_EQ(file->size(), size);
}

TEST(ReadOnlyFile, RefusesWhatIsNoRegularFileOnDisk) {
    test_support::TempDir dir;
    dir.make_folder("folder");
    std::error_code ec;
    // A folder needs its own check, since POSIX systems let a folder be opened for reading without
    // an error.
    EXPECT_FALSE(ReadOnlyFile::open(dir.path() / "folder", ec).has_value());
    EXPECT_EQ(ec, std::errc::is_a_directory);
    EXPECT_FALSE(ReadOnlyFile::open(dir.path() / "missing", ec).has_value());
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // On Windows these names open devices in any folder; elsewhere they are missing files.
    for (const char* device : {"nul", "NUL.txt", "con", "conout$", "aux", "COM1"}) {
        // Clears the error left by the previous name, so the check below proves that this very
        // call set one.
        ec.clear();
        EXPECT_FALSE(ReadOnlyFile::open(dir.path() / device, ec).has_value()) << device;
        EXPECT_TRUE(ec) << device;
    }
}

TEST(ReadOnlyFile, LetsTheFileBeDeletedWhileOpenAndKeepsItsFacts) {
    test_support::TempDir dir;
    const auto path = dir.write_file("a.txt", "12345", stamp);
    std::error_code ec;
    const auto file = ReadOnlyFile::open(path, ec);
    ASSERT_TRUE(file.has_value()) << ec.message();

    // Windows refuses to delete an open file unless it was opened with delete sharing, so this
    // fails there if the opening mode loses it. The file object stays alive through the checks
    // that follow.
    EXPECT_TRUE(fs::remove(path, ec)) << ec.message();
    EXPECT_FALSE(ec) << ec.message();
    // The path no longer exists here, so these facts cannot come from looking it up again.
    EXPECT_EQ(file->size(), 5U);
    EXPECT_EQ(file->modified().seconds, 1718000000);
}

} // namespace
} // namespace caravell::platform
