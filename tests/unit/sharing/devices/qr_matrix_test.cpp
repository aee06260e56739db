// QR codes: no decoder is at hand, so the tests check what every reader relies on: the size
// that the version fixes, the three finder patterns, the timing lines, the format information
// that names the error correction level, and the same matrix for the same text.
#include "sharing/devices/qr_matrix.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace caravell::sharing {
namespace {

bool dark(const QrMatrix& matrix, int row, int column) {
    return matrix.modules.at(static_cast<std::size_t>(row * matrix.size + column)) == '1';
}

/// The 7 x 7 finder pattern with its top-left module at (row, column): a dark ring, a light
/// ring and a dark 3 x 3 centre.
bool has_finder_at(const QrMatrix& matrix, int row, int column) {
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
            const int ring = std::min({r, c, 6 - r, 6 - c});
            if (dark(matrix, row + r, column + c) != (ring != 1)) {
                return false;
            }
        }
    }
    return true;
}

/// The 15 format bits beside the top-left finder, most significant first: along row 8 from
/// the left, then up column 8, stepping over the timing lines.
std::string format_bits(const QrMatrix& matrix) {
    std::string bits;
    for (const int column : {0, 1, 2, 3, 4, 5, 7, 8}) {
        bits += dark(matrix, 8, column) ? '1' : '0';
    }
    for (const int row : {7, 5, 4, 3, 2, 1, 0}) {
        bits += dark(matrix, row, 8) ? '1' : '0';
    }
    return bits;
}

/// Level M with each of the eight masks, as the standard's table gives them after masking.
const std::set<std::string> level_m_format_bits{
    "101010000010010", "101000100100101", "101111001111100", "101101101001011",
    "100010111111001", "100000011001110", "100111110010111", "100101010100000"};

void expect_readable_structure(const QrMatrix& matrix) {
    ASSERT_GE(matrix.size, 21);
    ASSERT_EQ((matrix.size - 17) % 4, 0) << "size is 17 + 4 * version";
    ASSERT_EQ(matrix.modules.size(), static_cast<std::size_t>(matrix.size * matrix.size));
    ASSERT_EQ(matrix.modules.find_first_not_of("01"), std::string::npos);
    const int far_corner = matrix.size - 7;
    EXPECT_TRUE(has_finder_at(matrix, 0, 0));
    EXPECT_TRUE(has_finder_at(matrix, 0, far_corner));
    EXPECT_TRUE(has_finder_at(matrix, far_corner, 0));
    EXPECT_FALSE(has_finder_at(matrix, far_corner, far_corner));
    for (int i = 8; i < far_corner - 1; ++i) {
        EXPECT_EQ(dark(matrix, 6, i), i % 2 == 0) << "row 6, column " << i;
        EXPECT_EQ(dark(matrix, i, 6), i % 2 == 0) << "column 6, row " << i;
    }
    const int version = (matrix.size - 17) / 4;
    EXPECT_TRUE(dark(matrix, 4 * version + 9, 8)) << "the module that is always dark";
    EXPECT_EQ(level_m_format_bits.count(format_bits(matrix)), 1U) << format_bits(matrix);
}

TEST(QrMatrix, ASharingUrlGivesAReadableLevelMCode) {
    const auto matrix = qr_matrix("http://192.168.1.20:8080/");
    expect_readable_structure(matrix);
    // 25 bytes: more than version 1 holds at level M (14), within version 2 (26).
    EXPECT_EQ(matrix.size, 25);
}

TEST(QrMatrix, TheVersionIsTheSmallestThatHoldsTheBytes) {
    struct Case {
        std::size_t bytes;
        int size;
    };
    // Byte capacities at level M: 14, 26, 42, 62 for versions 1 to 4.
    const std::array cases{Case{1, 21},  Case{14, 21}, Case{15, 25},
                           Case{26, 25}, Case{27, 29}, Case{62, 33}};
    for (const auto& c : cases) {
        const auto matrix = qr_matrix(std::string(c.bytes, 'a'));
        expect_readable_structure(matrix);
        EXPECT_EQ(matrix.size, c.size) << c.bytes << " bytes";
    }
}

TEST(QrMatrix, TheSameTextGivesTheSameMatrixAndOtherTextAnother) {
    const auto first = qr_matrix("http://[2001:db8::5]:8080/");
    const auto again = qr_matrix("http://[2001:db8::5]:8080/");
    const auto other = qr_matrix("http://[2001:db8::6]:8080/");
    EXPECT_EQ(first.modules, again.modules);
    EXPECT_EQ(first.size, other.size);
    EXPECT_NE(first.modules, other.modules);
}

TEST(QrMatrix, TextBeyondTheLargestVersionGivesNoCode) {
    // Version 40 holds 2331 bytes at level M.
    const auto matrix = qr_matrix(std::string(2332, 'a'));
    EXPECT_EQ(matrix.size, 0);
    EXPECT_TRUE(matrix.modules.empty());
    expect_readable_structure(qr_matrix(std::string(2331, 'a')));
}

} // namespace
} // namespace caravell::sharing
