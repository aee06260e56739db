// Tests of the store's naming and path rules.
#include "store/naming.hpp"

#include "support/platform_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using caravell::store::clean_folder_name;
using caravell::store::clean_upload_name;
using caravell::store::file_name_text;
using caravell::store::last_path_name;
using caravell::store::original_name_of;
using caravell::store::resolve_target_folder;
using caravell::store::stored_name;

using namespace std::string_view_literals;

// Checks the text rules that turn names and paths from outside into names for the store, using
// tables of input and expected output and touching no disk. The rule for the last plain name has
// one table of names found and one of inputs that yield nothing. The target folder and upload name
// tests feed similar path forms through their own fallbacks, the root and the name "file". Stored
// names are also read back through original_name_of, so the two functions must change together.
struct NameCase {
    std::string_view input;
    std::optional<std::string_view> expected;
};

TEST(LastPathName, ReducesEveryPathFormToItsLastPlainName) {
    // Both kinds of slash separate, and trailing separators and single dots are dropped, so
    // "./a/./" gives "a". A drive prefix counts only at the very start and only with a letter:
    // "C:x" gives "x", but "a/C:x" gives "C:x" and "1:x" stays whole.
    const std::array cases = {
        NameCase{"b", "b"},
        NameCase{"a/b", "b"},
        NameCase{"a\\b", "b"},
        NameCase{"../x", "x"},
        NameCase{"..\\..\\x", "x"},
        NameCase{"a/b/", "b"},
        NameCase{"a//b//", "b"},
        NameCase{"a/.", "a"},
        NameCase{"./a/./", "a"},
        NameCase{"/etc/passwd", "passwd"},
        NameCase{"C:x", "x"},
        NameCase{"C:\\Users\\me\\photo.jpg", "photo.jpg"},
        NameCase{"c:/Users/me/photo.jpg", "photo.jpg"},
        NameCase{"\\\\server\\share\\x", "x"},
        NameCase{"//server/share/dir/x", "x"},
        NameCase{"\\\\?\\C:\\dir\\x", "x"},
        NameCase{"\\\\?\\UNC\\server\\share\\x", "x"},
        NameCase{"\\\\.\\COM1\\x", "x"},
        NameCase{"\\\\?\\Volume{1}\\x", "x"},
        // Doubled separators without a share name are only a root.
        NameCase{"\\\\server", "server"},
        NameCase{"\\\\\\x", "x"},
        // Dots and colons inside a name are ordinary characters.
        NameCase{"...", "..."},
        NameCase{".hidden", ".hidden"},
        NameCase{" .. ", " .. "},
        NameCase{"a/C:x", "C:x"},
        NameCase{"1:x", "1:x"},
        NameCase{"r\xC3\xA9sum\xC3\xA9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
    };
    for (const auto& c : cases) {
        const auto result = last_path_name(c.input);
        ASSERT_TRUE(result.has_value()) << c.input;
        // Every row of this table expects a name, so dereferencing expected is valid here.
        EXPECT_EQ(*result, *c.expected) << c.input;
    }
}

TEST(LastPathName, GivesNothingForParentsRootsAndPrefixesAlone) {
    // The sv suffix keeps the full length of a literal, so the NUL in the last three rows reaches
    // the function instead of ending the text early. A closing ".." is not resolved against the
    // part before it: "a/.." gives nothing rather than a parent folder's name.
    const std::array cases = {
        ""sv,
        "."sv,
        ".."sv,
        "/"sv,
        "\\"sv,
        "//"sv,
        "./."sv,
        "a/.."sv,
        "a/../"sv,
        "../.."sv,
        "x/..\\."sv,
        "C:"sv,
        "C:\\"sv,
        "C:/"sv,
        "C:.."sv,
        "\\\\server\\share"sv,
        "\\\\server\\share\\"sv,
        "//server/share/.."sv,
        "\\\\?\\C:"sv,
        "\\\\?\\C:\\"sv,
        "\\\\?\\UNC\\server\\share"sv,
        "\\\\?\\UNC\\server\\share\\"sv,
        "\\\\?\\Volume{1}"sv,
        "\\\\.\\COM1"sv,
        "\\\\.\\"sv,
        // The operating system would stop reading at the NUL and see "..".
        "..\0"sv,
        "a/..\0x"sv,
        "x\0"sv,
    };
    for (const auto& c : cases) {
        EXPECT_EQ(last_path_name(c), std::nullopt) << c;
    }
}

TEST(ResolveTargetFolder, StaysDirectlyInsideTheRoot) {
    // Paths are compared as text, so this folder need not exist.
    const std::filesystem::path root = "/srv/uploads";
    struct Case {
        std::string_view folder;
        std::filesystem::path expected;
    };
    // Input without a last plain name falls back to the root. Otherwise just that last name is
    // joined to the root, so "a/b" becomes root/b and not root/a/b, and "../../etc" becomes
    // root/etc.
    const std::array cases = {
        Case{"", root},
        Case{".", root},
        Case{"..", root},
        Case{"/", root},
        Case{"C:\\", root},
        Case{"\\\\server\\share", root},
        Case{"..\0"sv, root},
        Case{"photos", root / "photos"},
        Case{"a/b", root / "b"},
        Case{"../../etc", root / "etc"},
        Case{"C:\\Windows\\System32", root / "System32"},
        Case{"\\\\?\\UNC\\server\\share\\docs", root / "docs"},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_target_folder(root, c.folder);
        EXPECT_EQ(resolved, c.expected) << c.folder;
        // This states the rule apart from the table: the result is the root or a direct child of
        // it. A wrongly written expected value could not hide a path that leaves the root.
        EXPECT_TRUE(resolved == root || resolved.parent_path() == root) << c.folder;
    }
}

// The last name is taken first and trimmed afterwards. From "dir/ /" the last name is one space,
// which trims to nothing and so becomes "file"; trimming the whole input first would not remove
// that inner space.
TEST(CleanUploadName, KeepsOnlyTheTrimmedLastNameOrFile) {
    struct Case {
        std::string_view received;
        std::string_view expected;
    };
    // The literal with leading white space is split after its last hex escape, because such an
    // escape takes in every hex digit that follows. The "a" of the file name would otherwise be
    // read as part of the escape.
    const std::array cases = {
        Case{"report.pdf", "report.pdf"},
        Case{"C:\\Users\\me\\photo.jpg", "photo.jpg"},
        Case{"dir/sub/photo.jpg", "photo.jpg"},
        Case{"  a.txt  ", "a.txt"},
        Case{"\t\xE3\x80\x80"
             "a b.txt\xC2\xA0\n",
             "a b.txt"},
        Case{"dir/ a.txt ", "a.txt"},
        Case{"", "file"},
        Case{"..", "file"},
        Case{".", "file"},
        Case{"C:", "file"},
        Case{"C:\\", "file"},
        Case{"/", "file"},
        Case{"   ", "file"},
        Case{"dir/ /", "file"},
        Case{"\\\\server\\share", "file"},
        Case{".env", ".env"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_upload_name(c.received), c.expected) << c.received;
    }
}

TEST(CleanFolderName, KeepsAsciiWordCharactersHyphensAndWhiteSpace) {
    struct Case {
        std::string_view requested;
        std::string_view expected;
    };
    // Separators are removed as characters here and do not split the text, so "a/b\c" becomes
    // "abc", where an upload name would keep only "c". White space is trimmed at the ends, but a
    // run inside is kept at its full length. Nothing replaces an empty result, so callers have to
    // expect one.
    const std::array cases = {
        Case{"Holiday_2024-photos", "Holiday_2024-photos"},
        Case{"my folder", "my folder"},
        Case{"  my  folder  ", "my  folder"},
        Case{"../../etc", "etc"},
        Case{"a/b\\c", "abc"},
        Case{"x.y.z", "xyz"},
        Case{"../..", ""},
        Case{"./", ""},
        Case{"", ""},
        Case{" . ", ""},
        // Non-ASCII letters and digits are removed; Unicode white space inside stays.
        Case{"caf\xC3\xA9", "caf"},
        Case{"\xD9\xA3"
             "1",
             "1"},
        Case{"a\xE3\x80\x80"
             "b",
             "a\xE3\x80\x80"
             "b"},
        Case{"a\tb\nc", "a\tb\nc"},
        Case{"\xE2\x80\x83"
             "a"
             "\xC2\x85",
             "a"},
        // Ill-formed UTF-8 goes, and does not swallow the characters after it.
        Case{"a\xFF"
             "b\xC3",
             "ab"},
        Case{"\xE2\x80"
             "x",
             "x"},
        Case{"a\0b"sv, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_folder_name(c.requested), c.expected) << c.requested;
    }
}

TEST(OriginalNameOf, RemovesOneLeadingDigitsAndUnderscorePrefix) {
    struct Case {
        std::string_view stored;
        std::string_view expected;
    };
    // The prefix needs at least one digit with an underscore directly after the run of digits.
    // "_x.txt" has no digit, and in "12x_y" and "1 2_x" another character breaks the run, so all
    // three stay whole. Only the first prefix goes, and "123_" leaves an empty name.
    const std::array cases = {
        Case{"1718000000_report.pdf", "report.pdf"},
        Case{"12_34_x.txt", "34_x.txt"},
        Case{"report.pdf", "report.pdf"},
        Case{"_x.txt", "_x.txt"},
        Case{"12x_y", "12x_y"},
        Case{"123_", ""},
        Case{"123", "123"},
        Case{"", ""},
        Case{"0_a", "a"},
        Case{"a_12_b", "a_12_b"},
        Case{"1 2_x", "1 2_x"},
        // Any Unicode decimal digits: Arabic-Indic three, fullwidth one, Devanagari five.
        Case{"\xD9\xA3\xD9\xA3_x", "x"},
        Case{"\xEF\xBC\x91_x", "x"},
        Case{"1\xE0\xA5\xAB"
             "2_x",
             "x"},
        // Other numerals are not decimal digits.
        Case{"\xE2\x85\xA0_x", "\xE2\x85\xA0_x"},
        Case{"\xC2\xB2_x", "\xC2\xB2_x"},
        Case{"1\xFF_x", "1\xFF_x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(original_name_of(c.stored), c.expected) << c.stored;
    }
}

TEST(StoredName, JoinsDecimalSecondsAndTheCleanedName) {
    EXPECT_EQ(stored_name(1718000000, "report.pdf"), "1718000000_report.pdf");
    EXPECT_EQ(stored_name(0, "a"), "0_a");
    // Seconds below zero are written as 0. A minus sign is no digit, so a name such as "-5_a"
    // would not have its prefix removed when read back.
    EXPECT_EQ(stored_name(-5, "a"), "0_a") << "a clock before 1970 still forms a name";
    // The stored text is "1718000000_12_x". Removing one prefix gives "12_x"; removing prefixes
    // repeatedly would wrongly give "x".
    EXPECT_EQ(original_name_of(stored_name(1718000000, "12_x")), "12_x")
        << "the shown name is the cleaned name even when it starts with digits";
}

TEST(FileNameText, RepairsIllFormedNamesAndKeepsWellFormedOnes) {
    const fs::path dir = test_support::utf8_path("dir");
    // The result must hold the last part of the path alone, without "dir", and with the ill-formed
    // name in its repaired form.
    EXPECT_EQ(file_name_text(dir / test_support::ill_formed_name()),
              test_support::ill_formed_name_shown);
    EXPECT_EQ(file_name_text(dir / test_support::utf8_path("r\xC3\xA9sum\xC3\xA9")),
              "r\xC3\xA9sum\xC3\xA9");
}

} // namespace
