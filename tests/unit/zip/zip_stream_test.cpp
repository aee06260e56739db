// The archive read back with libarchive's own reader.
#include "zip/zip_stream.hpp"

#include "support/patterned_bytes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <type_traits>

namespace caravell::zip {
namespace {

using namespace std::chrono_literals;

struct ReadEntry {
    std::string name;
    std::string bytes;
    std::int64_t modified = 0;

    bool operator==(const ReadEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadEntry& e) {
    return out << e.name << " (" << e.bytes.size() << " bytes, " << e.modified << ")";
}

/// The whole body, or nothing when it failed.
std::optional<std::string> drain(http::BodyStream& body) {
    std::string all;
    for (;;) {
        const auto piece = body.next();
        if (!piece) {
            return std::nullopt;
        }
        if (piece->empty()) {
            return all;
        }
        all.append(piece->data(), piece->size());
    }
}

std::string name_of(archive_entry* header) {
    if (const char* utf8 = archive_entry_pathname_utf8(header)) {
        return utf8;
    }
    // libarchive 3.6 on Windows has a name outside ASCII only in its wide form.
    const auto u8 = std::filesystem::path(archive_entry_pathname_w(header)).u8string();
    return {u8.begin(), u8.end()};
}

std::vector<ReadEntry> read_zip(const std::string& bytes) {
    // On POSIX systems the reader turns names into the locale's text first; in the C locale a
    // name outside ASCII would be lost on the way. (Windows' reader keeps them as UTF-16.)
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  archive_read_free);
    archive_read_support_format_zip(reader.get());
    EXPECT_EQ(archive_read_open_memory(reader.get(), bytes.data(), bytes.size()), ARCHIVE_OK);
    std::vector<ReadEntry> entries;
    archive_entry* header = nullptr;
    for (int status = archive_read_next_header(reader.get(), &header);
         status == ARCHIVE_OK || status == ARCHIVE_WARN;
         status = archive_read_next_header(reader.get(), &header)) {
        ReadEntry entry{name_of(header), {}, archive_entry_mtime(header)};
        std::array<char, 4096> buffer{};
        la_ssize_t got = 0;
        while ((got = archive_read_data(reader.get(), buffer.data(), buffer.size())) > 0) {
            entry.bytes.append(buffer.data(), static_cast<std::size_t>(got));
        }
        EXPECT_EQ(got, 0) << archive_error_string(reader.get());
        entries.push_back(std::move(entry));
    }
    return entries;
}

TEST(ZipStream, WritesEveryFileInOrderWithItsNameBytesAndTime) {
    test_support::TempDir dir;
    const std::chrono::sys_seconds t1{1'700'000'000s};
    const std::chrono::sys_seconds t2{1'600'000'000s};
    const auto big = test_support::patterned_bytes(1'000'003); // several pieces of the body
    const std::vector<Entry> entries{
        {dir.write_file("1_big.bin", big, t1), "big.bin"},
        {dir.write_file("2_empty", "", t2), "empty"},
        {dir.path() / "gone.txt", "gone.txt"},
        {dir.write_file("3_name", "x", t2), "日本 résumé.txt"},
    };
    auto body = zip_stream(entries);
    const auto bytes = drain(*body);
    ASSERT_TRUE(bytes);
    const std::vector<ReadEntry> expected{{"big.bin", big, t1.time_since_epoch().count()},
                                          {"empty", "", t2.time_since_epoch().count()},
                                          {"日本 résumé.txt", "x", t2.time_since_epoch().count()}};
    EXPECT_EQ(read_zip(*bytes), expected);
}

/// The little-endian number of `size` bytes at `at`.
std::uint64_t number_at(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

TEST(ZipStream, MoreThan65535EntriesAreCountedInTheZip64Records) {
    test_support::TempDir dir;
    const auto path = dir.write_file("1_a.txt", "a");
    constexpr std::size_t count = 65'537;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back({path, "f" + std::to_string(i) + ".txt"});
    }
    auto body = zip_stream(entries);
    const auto bytes = drain(*body);
    ASSERT_TRUE(bytes);
    // The classic end record says "see ZIP64"; the ZIP64 end record, found through its
    // locator, holds the real count.
    const auto end = bytes->size() - 22;
    ASSERT_EQ(bytes->substr(end, 4), "PK\x05\x06");
    EXPECT_EQ(number_at(*bytes, end + 10, 2), 0xFFFFU);
    const auto locator = end - 20;
    ASSERT_EQ(bytes->substr(locator, 4), "PK\x06\x07");
    const auto record = number_at(*bytes, locator + 8, 8);
    ASSERT_EQ(bytes->substr(record, 4), "PK\x06\x06");
    EXPECT_EQ(number_at(*bytes, record + 32, 8), count);
    EXPECT_EQ(read_zip(*bytes).size(), count);
}

TEST(ZipStream, AnEmptyFolderIsAnEmptyArchive) {
    auto body = zip_stream({});
    const auto bytes = drain(*body);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 4), "PK\x05\x06");
    EXPECT_TRUE(read_zip(*bytes).empty());
}

TEST(ZipStream, AFileShortenedAfterItsHeaderFailsTheBody) {
    test_support::TempDir dir;
    const auto path = dir.write_file("1_a.bin", test_support::patterned_bytes(600'000));
    auto body = zip_stream({{path, "a.bin"}});
    ASSERT_TRUE(body->next()); // the header and the first slice are out
    std::filesystem::resize_file(path, 1000);
    std::optional<std::span<const char>> piece;
    do {
        piece = body->next();
    } while (piece && !piece->empty());
    EXPECT_FALSE(piece);
}

// Under the sanitizers this catches what an archive dropped mid-way (a client gone) leaves
// behind in memory.
TEST(ZipStream, AnArchiveLeftMidWayIsDroppedWhole) {
    test_support::TempDir dir;
    const auto path = dir.write_file("1_a.bin", test_support::patterned_bytes(600'000));
    auto body = zip_stream({{path, "a.bin"}, {path, "b.bin"}});
    ASSERT_TRUE(body->next()); // the client leaves after the first piece
    body.reset();
}

} // namespace
} // namespace caravell::zip
