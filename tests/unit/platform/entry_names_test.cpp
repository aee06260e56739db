// Names Windows keeps as given, and the rule of the running system proven on its own disk.
#include "platform/entry_names.hpp"

#include "platform/directory.hpp"
#include "platform/whole_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

struct NameCase {
    std::string_view name;
    bool kept;
};

fs::path utf8_path(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

// Rows every system's rule is checked against: Windows refuses the device names, its refused
// characters and a trailing dot or space; the names beside them are fine.
constexpr std::array windows_rows = {
    NameCase{"", false},
    // Device names alone, in any case.
    NameCase{"CON", false},
    NameCase{"con", false},
    NameCase{"Con", false},
    NameCase{"PRN", false},
    NameCase{"aux", false},
    NameCase{"NUL", false},
    NameCase{"nul", false},
    NameCase{"COM1", false},
    NameCase{"com9", false},
    NameCase{"LPT1", false},
    NameCase{"Lpt9", false},
    NameCase{"CONIN$", false},
    NameCase{"conout$", false},
    // Superscript one, two and three count as digits.
    NameCase{"COM\xC2\xB9", false},
    NameCase{"com\xC2\xB2", false},
    NameCase{"LPT\xC2\xB3", false},
    NameCase{"lpt\xC2\xB9.txt", false},
    // With an extension, or spaces before it, the device is still named.
    NameCase{"CON.txt", false},
    NameCase{"nul.tar.gz", false},
    NameCase{"Aux.", false},
    NameCase{"com1.log", false},
    NameCase{"CONIN$.txt", false},
    NameCase{"nul .txt", false},
    NameCase{"NUL   .md", false},
    // Names that only look like devices.
    NameCase{"CONSOLE", true},
    NameCase{"con_", true},
    NameCase{"xnul", true},
    NameCase{"nul_x.txt", true},
    NameCase{"connect.txt", true},
    NameCase{"COM10", true},
    NameCase{"LPT", true},
    NameCase{"auxiliary", true},
    NameCase{"my.con", true},
    NameCase{"con.d", false},
    NameCase{"COM\xC2\xB9"
             "0",
             true},
    NameCase{"\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE", true}, // fullwidth CON
    // Each refused character.
    NameCase{"a<b", false},
    NameCase{"a>b", false},
    NameCase{"notes:hidden.txt", false},
    NameCase{"say \"hi\"", false},
    NameCase{"a/b", false},
    NameCase{"a\\b", false},
    NameCase{"a|b", false},
    NameCase{"why?", false},
    NameCase{"*.txt", false},
    // Control characters.
    NameCase{"a\x01"
             "b",
             false},
    NameCase{"tab\there", false},
    NameCase{"line\nbreak", false},
    NameCase{"\x1F", false},
    NameCase{"nul\0byte"sv, false},
    // A trailing dot or space would be dropped, turning the name into another.
    NameCase{"name.", false},
    NameCase{"name ", false},
    NameCase{"name. ", false},
    NameCase{".", false},
    NameCase{"..", false},
    NameCase{" ", false},
    // Dots and spaces elsewhere are ordinary.
    NameCase{".hidden", true},
    NameCase{" leading space", true},
    NameCase{"a b.c d", true},
    NameCase{"...x", true},
    NameCase{"r\xC3\xA9sum\xC3\xA9.pdf", true},
    NameCase{"\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
    NameCase{"emoji \xF0\x9F\x98\x80.png", true},
    NameCase{"1700000000_report.pdf", true},
};

TEST(WindowsKeepsName, RefusesDevicesRefusedCharactersAndTrailingDotsOrSpaces) {
    for (const auto& c : windows_rows) {
        EXPECT_EQ(windows_keeps_name(c.name), c.kept) << '"' << c.name << '"';
    }
}

TEST(WindowsSafeName, ReplacesOnlyWhatWindowsRefuses) {
    for (const auto& c : windows_rows) {
        const auto safe = windows_safe_name(c.name);
        EXPECT_TRUE(windows_keeps_name(safe)) << '"' << c.name << "\" gave \"" << safe << '"';
        if (c.kept) {
            EXPECT_EQ(safe, c.name) << "a name Windows keeps stays as it is";
        }
    }
    const std::array<std::pair<std::string_view, std::string_view>, 9> replaced = {{
        {"C:evil5.txt", "C_evil5.txt"},
        {"file.txt:Zone.Identifier", "file.txt_Zone.Identifier"},
        {"CON", "CON_"},
        {"NUL.txt", "NUL_.txt"},
        {"lpt1", "lpt1_"},
        {"nul .txt", "nul _.txt"},
        {"a.txt.", "a.txt_"},
        {"name. ", "name__"},
        {"", "_"},
    }};
    for (const auto& [name, safe] : replaced) {
        EXPECT_EQ(windows_safe_name(name), safe) << '"' << name << '"';
    }
}

TEST(SystemKeepsName, RefusesWhatNoSystemHolds) {
    for (const auto name : {""sv, "."sv, ".."sv, "a/b"sv, "nul\0byte"sv}) {
        EXPECT_FALSE(system_keeps_name(name)) << '"' << name << '"';
    }
    for (const auto name : {"plain.txt"sv, "r\xC3\xA9sum\xC3\xA9.pdf"sv, ".hidden"sv}) {
        EXPECT_TRUE(system_keeps_name(name)) << '"' << name << '"';
    }
}

// Every name the running system's rule accepts is created, listed and read back exactly as
// given: nothing reached a device, was renamed, or became part of another file.
TEST(SystemKeepsName, EveryNameItKeepsIsStoredExactlyAsGiven) {
    int created = 0;
    for (const auto& c : windows_rows) {
        if (!system_keeps_name(c.name)) {
            continue;
        }
        test_support::TempDir dir;
        const std::string bytes = "bytes of " + std::string(c.name);
        ASSERT_FALSE(create_file(dir.path() / utf8_path(c.name), bytes)) << '"' << c.name << '"';
        const auto entries = list_directory(dir.path());
        ASSERT_TRUE(entries.has_value()) << '"' << c.name << '"';
        ASSERT_EQ(entries->size(), 1U) << '"' << c.name << '"';
        EXPECT_EQ(utf8_of(entries->front().path.filename()), c.name) << '"' << c.name << '"';
        EXPECT_EQ(read_whole_file(dir.path() / utf8_path(c.name)), bytes) << '"' << c.name << '"';
        ++created;
    }
    EXPECT_GT(created, 15) << "the rule keeps the ordinary names";
}

} // namespace
} // namespace caravell::platform
