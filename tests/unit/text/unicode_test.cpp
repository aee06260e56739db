// Tests of the Unicode text helpers: repair, validity, trimming, lower-casing, digits.
#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace {

using namespace std::string_view_literals;
namespace text = caravell::text;

struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubpartOnce) {
    const std::array cases = {
        Case{"", ""},
        Case{"plain ascii", "plain ascii"},
        Case{"r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
             "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        Case{"a\0b"sv, "a\0b"sv},
        Case{"a\xFF"
             "b",
             "a\xEF\xBF\xBD"
             "b"},
        Case{"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A truncated sequence is one subpart, however many bytes it had.
        Case{"\xE2\x82", "\xEF\xBF\xBD"},
        Case{"\xF0\x9F\x98"
             "x",
             "\xEF\xBF\xBD"
             "x"},
        Case{"\xC3", "\xEF\xBF\xBD"},
        // Overlong forms and surrogates are never a valid start: one replacement per byte.
        Case{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A real U+FFFD in the input stays as it is.
        Case{"\xEF\xBF\xBD\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const auto repaired = text::repair_utf8(c.input);
        EXPECT_EQ(repaired, c.expected) << c.input;
        EXPECT_TRUE(text::is_valid_utf8(repaired)) << c.input;
    }
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedText) {
    struct ValidityCase {
        std::string_view input;
        bool valid;
    };
    const std::array cases = {
        ValidityCase{"", true},
        ValidityCase{"abc", true},
        ValidityCase{"\xC2\x80", true},
        ValidityCase{"\xF4\x8F\xBF\xBF", true},
        ValidityCase{"\xEF\xBF\xBF", true},
        ValidityCase{"\xC2", false},
        ValidityCase{"\xC1\xBF", false},
        ValidityCase{"\xED\xBF\xBF", false},
        ValidityCase{"\xF4\x90\x80\x80", false},
        ValidityCase{"abc\xFF", false},
        ValidityCase{"\xE2\x82\xAC\xE2\x82", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_valid_utf8(c.input), c.valid) << c.input;
    }
}

TEST(CodePointAt, DecodesAndAlwaysAdvances) {
    const std::string_view mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xE2\x82";
    struct Step {
        char32_t value;
        std::size_t length;
    };
    const std::array steps = {
        Step{U'a', 1},          Step{U'\u00E9', 2}, Step{U'\u20AC', 3},
        Step{U'\U0001F600', 4}, Step{U'\uFFFD', 1}, Step{U'\uFFFD', 2},
    };
    std::size_t offset = 0;
    for (const auto& step : steps) {
        const auto cp = text::code_point_at(mixed, offset);
        EXPECT_EQ(cp.value, step.value) << offset;
        EXPECT_EQ(cp.length, step.length) << offset;
        offset += cp.length;
    }
    EXPECT_EQ(offset, mixed.size());
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::array cases = {
        Case{"", ""},
        Case{"   ", ""},
        Case{"a", "a"},
        Case{"  a b  ", "a b"},
        Case{"\t\n\v\f\r a \r\n", "a"},
        // NO-BREAK SPACE, NEXT LINE, EM SPACE, LINE SEPARATOR, IDEOGRAPHIC SPACE.
        Case{"\xC2\xA0\xC2\x85"
             "a\xE2\x80\x83\xE2\x80\xA8\xE3\x80\x80",
             "a"},
        Case{"\xE3\x80\x80"
             "a\xE3\x80\x80"
             "b\xE3\x80\x80",
             "a\xE3\x80\x80"
             "b"},
        // ZERO WIDTH SPACE and BYTE ORDER MARK are not White_Space.
        Case{"\xE2\x80\x8B"
             "a",
             "\xE2\x80\x8B"
             "a"},
        Case{"\xEF\xBB\xBF"
             "a",
             "\xEF\xBB\xBF"
             "a"},
        // Ill-formed bytes are not white space and stay.
        Case{" \xFF ", "\xFF"},
        Case{" \xE2\x80", "\xE2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trim_white_space(c.input), c.expected) << c.input;
    }
}

TEST(ToLower, AppliesTheFullLanguageIndependentMapping) {
    const std::array cases = {
        Case{"", ""},
        Case{"README.TXT", "readme.txt"},
        Case{"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        // Turkish dotted capital I lower-cases to i with a combining dot, in any locale.
        Case{"\xC4\xB0", "i\xCC\x87"},
        Case{"I", "i"},
        // Final sigma: the last sigma of a word becomes the final form.
        Case{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        Case{"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
        // Characters without a lower case, and a long text that outgrows the first buffer.
        Case{"123 _-", "123 _-"},
        Case{"\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA"
             "\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA\xC8\xBA",
             "\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5"
             "\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5"
             "\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::to_lower(c.input), c.expected) << c.input;
    }
}

TEST(CaselessKey, EqualForNamesOneWindowsOrMacFolderWouldMerge) {
    struct KeyCase {
        const char* a;
        const char* b;
        bool same;
    };
    const std::array cases = {
        KeyCase{"Report.PDF", "report.pdf", true},
        // "café" composed (NFC) and decomposed (NFD, as macOS wrote names for years).
        KeyCase{"caf\xC3\xA9.txt", "cafe\xCC\x81.txt", true},
        KeyCase{"CAF\xC3\x89.txt", "cafe\xCC\x81.txt", true},
        // Full folding: sharp s folds to "ss".
        KeyCase{"Stra\xC3\x9F"
                "e",
                "STRASSE", true},
        KeyCase{"a.txt", "b.txt", false},
        KeyCase{"caf\xC3\xA9", "cafe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::caseless_key(c.a) == text::caseless_key(c.b), c.same) << c.a << " " << c.b;
    }
    EXPECT_EQ(text::caseless_key("cafe\xCC\x81"), "caf\xC3\xA9") << "the key is NFC";
}

TEST(CharacterProperties, DecimalDigitsAndWhiteSpace) {
    struct PropertyCase {
        char32_t c;
        bool digit;
        bool white_space;
    };
    const std::array cases = {
        PropertyCase{U'0', true, false},
        PropertyCase{U'9', true, false},
        PropertyCase{U'a', false, false},
        PropertyCase{U'\u0663', true, false},     // ARABIC-INDIC DIGIT THREE
        PropertyCase{U'\uFF11', true, false},     // FULLWIDTH DIGIT ONE
        PropertyCase{U'\U0001D7CE', true, false}, // MATHEMATICAL BOLD DIGIT ZERO
        PropertyCase{U'\u00B2', false, false},    // SUPERSCRIPT TWO: a digit, not decimal
        PropertyCase{U'\u2160', false, false},    // ROMAN NUMERAL ONE
        PropertyCase{U' ', false, true},
        PropertyCase{U'\t', false, true},
        PropertyCase{U'\u0085', false, true},
        PropertyCase{U'\u00A0', false, true},
        PropertyCase{U'\u2028', false, true},
        PropertyCase{U'\u3000', false, true},
        PropertyCase{U'\u200B', false, false},
        PropertyCase{U'\uFFFD', false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::is_decimal_digit(c.c), c.digit) << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::is_white_space(c.c), c.white_space) << static_cast<unsigned>(c.c);
    }
}

} // namespace
