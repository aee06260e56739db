// Tests of the store total, the limit checks and the storage figures.
#include "store/accounting.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

namespace fs = std::filesystem;
using caravell::store::exceeds_file_limit;
using caravell::store::exceeds_quota;
using caravell::store::storage_figures;
using caravell::store::store_total_size;

// Checks the store's size accounting in two ways: store_total_size walks real temporary folders,
// while the limit checks and storage_figures get plain numbers. The folder tests give each file a
// distinct size, so a wrong total hints at which entry was missed or counted in excess. The number
// tables concentrate on the edges: exactly at a limit, one byte past it, zero or negative limits,
// and the ends of the 64-bit ranges.
TEST(StoreTotalSize, CountsTheRootAndOneFolderLevelOnly) {
    test_support::TempDir store;
    store.write_file("a.bin", std::string(100, 'a'));
    store.write_file(".dot", std::string(7, 'd'));
    store.write_file("photos/p.jpg", std::string(20, 'p'));
    store.write_file("photos/q.jpg", std::string(3, 'q'));
    store.write_file("photos/deeper/not_counted.bin", std::string(1000, 'x'));
    store.make_folder("empty");

    EXPECT_EQ(store_total_size(store.path()), 100 + 7 + 20 + 3);
}

TEST(StoreTotalSize, CountsLinksAsTheListingReportsThem) {
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir store;
    test_support::TempDir outside;
    store.write_file("a.bin", std::string(100, 'a'));
    store.write_file("photos/p.jpg", std::string(20, 'p'));
    store.write_file("photos/deeper/not_counted.bin", std::string(1000, 'x'));
    outside.write_file("linked/l.txt", std::string(40, 'l'));
    outside.write_file("big.bin", std::string(5000, 'b'));
    // A linked folder is entered like a real one, so the 40 bytes of l.txt are part of the total.
    fs::create_directory_symlink(outside.path() / "linked", store.path() / "linked");
    // A link to a file counts as the listing reports the link itself, not its target.
    fs::create_symlink(outside.path() / "big.bin", store.path() / "big_link");
    fs::create_symlink(outside.path() / "big.bin", store.path() / "photos/big_link");
    // Measured and not written as a number, because a link's own size varies with the platform
    // and, on POSIX systems, with the length of the target's path.
    const auto link_size =
        static_cast<std::int64_t>(test_support::link_own_size(outside.path() / "big.bin"));

    EXPECT_EQ(store_total_size(store.path()), 100 + 20 + 40 + link_size);
}

TEST(StoreTotalSize, IsZeroForAMissingOrEmptyRoot) {
    test_support::TempDir store;
    EXPECT_EQ(store_total_size(store.path()), 0);
    // A missing root gives zero and not an error, so a store not yet created counts as empty.
    EXPECT_EQ(store_total_size(store.path() / "missing"), 0);
    store.write_file("file", "abc");
    EXPECT_EQ(store_total_size(store.path() / "file"), 0) << "a root that is a file is unlisted";
}

TEST(UploadLimits, APassesAtTheLimitAndNotOneBytePast) {
    struct Case {
        std::int64_t limit;
        std::uint64_t size;
        bool exceeds;
    };
    // Sizes are unsigned and limits signed. The largest size would turn into -1 if cast to the
    // signed type, so comparisons must not rely on such a cast.
    const std::array file_cases{
        Case{-1, std::numeric_limits<std::uint64_t>::max(), false}, // no limit
        Case{100, 100, false},
        Case{100, 101, true},
        Case{0, 1, true},
        Case{-2, 1, true}, // any other negative limit refuses everything
    };
    for (const auto& c : file_cases) {
        EXPECT_EQ(exceeds_file_limit(c.limit, c.size), c.exceeds) << c.limit << " " << c.size;
    }
    struct QuotaCase {
        std::int64_t used;
        std::int64_t quota;
        std::uint64_t size;
        bool exceeds;
    };
    // 900 + 100 is exactly 1000 and passes; 101 does not. A quota of -5 refuses even zero bytes,
    // since 0 is already above it. In the last row a wrapped size would count as -1 and give 10 -
    // 1 = 9, which would wrongly pass.
    const std::array quota_cases{
        QuotaCase{900, 1000, 100, false},
        QuotaCase{900, 1000, 101, true},
        QuotaCase{0, 0, 1, true},
        QuotaCase{0, -5, 0, true},
        QuotaCase{std::numeric_limits<std::int64_t>::max(),
                  std::numeric_limits<std::int64_t>::max(), 1,
                  false}, // saturates rather than wrapping around
        QuotaCase{10, 1000, std::numeric_limits<std::uint64_t>::max(), true},
    };
    for (const auto& c : quota_cases) {
        EXPECT_EQ(exceeds_quota(c.used, c.quota, c.size), c.exceeds)
            << c.used << " + " << c.size << " against " << c.quota;
    }
}

TEST(StorageFigures, DerivesAvailableAndACappedPercentage) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Typed as 64-bit because 10 * gb is 10737418240, more than a 32-bit int can hold.
    constexpr std::int64_t gb = std::int64_t{1} << 30;
    struct Case {
        const char* name;
        std::int64_t used;
        std::int64_t total;
        std::int64_t available;
        double percentage;
    };
    // Used space past the total is clamped: 2000 of 1024 gives 0 available, not -976, and 100
    // percent. A zero or negative total gives 0 percent, which avoids dividing by zero.
    const std::array cases = {
        Case{"empty store", 0, 10 * gb, 10 * gb, 0.0},
        Case{"a quarter", 256, 1024, 768, 25.0},
        Case{"full", 1024, 1024, 0, 100.0},
        Case{"over the limit", 2000, 1024, 0, 100.0},
        Case{"zero limit with files", 500, 0, 0, 0.0},
        Case{"negative limit", 500, -1024, 0, 0.0},
        Case{"tiny share", 10, 10 * gb, 10 * gb - 10, 10.0 / static_cast<double>(10 * gb) * 100},
        Case{"largest limit", 1, max, max - 1, 1.0 / static_cast<double>(max) * 100},
    };
    for (const auto& c : cases) {
        const auto figures = storage_figures(c.used, c.total);
        EXPECT_EQ(figures.used, c.used) << c.name;
        EXPECT_EQ(figures.total, c.total) << c.name;
        EXPECT_EQ(figures.available, c.available) << c.name;
        // Compares doubles exactly, so the expected values divide first and multiply by 100 after;
        // another order of operations may round differently in the last bit.
        EXPECT_EQ(figures.percentage, c.percentage) << c.name;
    }
}

} // namespace
