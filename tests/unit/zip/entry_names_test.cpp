/*
 * Checks the names that distinct_entry_names gives for a list of wanted ones, position by
 * position. One test compares small lists with exact results, covering numbering and replaced
 * characters. The other feeds in 20000 names that differ at most in letter case and uses
 * text::caseless_key to prove that the results stay apart.
 */
#include "zip/entry_names.hpp"

#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace caravell::zip {
namespace {

TEST(DistinctEntryNames, NumbersLaterEqualNamesIgnoringCase) {
    struct Case {
        const char* what;
        std::vector<std::string> wanted;
        std::vector<std::string> given;
    };
    // In the case with "a (2).txt" last, the second "a.txt" becomes "a (3).txt", so names further
    // down the list count before a number is chosen.
    const Case cases[] = {
        {"distinct names stay", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
        {"repeats are numbered before the extension",
         {"photo.jpg", "photo.jpg", "photo.jpg"},
         {"photo.jpg", "photo (2).jpg", "photo (3).jpg"}},
        {"letter case does not make a name distinct",
         {"Report.PDF", "report.pdf", "RÉSUMÉ.txt", "résumé.txt"},
         {"Report.PDF", "report (2).pdf", "RÉSUMÉ.txt", "résumé (2).txt"}},
        {"a number never takes a name another entry wants",
         {"a.txt", "a.txt", "a (2).txt"},
         {"a.txt", "a (3).txt", "a (2).txt"}},
        {"no extension, and a leading dot is no extension",
         {"notes", "notes", ".profile", ".profile"},
         {"notes", "notes (2)", ".profile", ".profile (2)"}},
        {"only the last extension moves", {"x.tar.gz", "x.tar.gz"}, {"x.tar.gz", "x.tar (2).gz"}},
        {"a backslash cannot climb out of the folder",
         {"..\\..\\evil.txt", "a\\b"},
         {".._.._evil.txt", "a_b"}},
        {"what Windows refuses is replaced",
         {"C:evil5.txt", "file.txt:Zone.Identifier", "CON", "NUL.txt", "lpt1", "end."},
         {"C_evil5.txt", "file.txt_Zone.Identifier", "CON_", "NUL_.txt", "lpt1_", "end_"}},
        {"composed and decomposed accents are one name",
         {"caf\xC3\xA9.txt", "cafe\xCC\x81.txt"},
         {"caf\xC3\xA9.txt", "cafe\xCC\x81 (2).txt"}},
        {"a trailing dot does not make a name distinct", {"A.TXT", "a.txt."}, {"A.TXT", "a.txt_"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(distinct_entry_names(c.wanted), c.given) << c.what;
    }
}

TEST(DistinctEntryNames, ManyNamesEqualIgnoringCaseStayDistinct) {
    // Every spelling of "ab.txt" in upper and lower case, many times over: a search that
    // started at "(2)" for each would try millions of names.
    std::vector<std::string> wanted;
    // The low eight bits of i choose which letters are capitals, so the 256 spellings repeat after
    // every 256 names.
    for (int i = 0; i < 20000; ++i) {
        std::string name = "abcdefgh.txt";
        for (int bit = 0; bit < 8; ++bit) {
            if ((i >> bit & 1) != 0) {
                name[static_cast<std::size_t>(bit)] = static_cast<char>(name[bit] - 'a' + 'A');
            }
        }
        wanted.push_back(name);
    }
    const auto given = distinct_entry_names(wanted);
    // The set holds caseless keys, not the names themselves, so two results that differ only in
    // case fail the insert.
    std::unordered_set<std::string> keys;
    for (const auto& name : given) {
        EXPECT_TRUE(keys.insert(text::caseless_key(name)).second) << name;
    }
    EXPECT_EQ(given.front(), "abcdefgh.txt");
    // The last name is built from i = 19999, whose low byte 0x1F capitalises a to e; comparing its
    // key leaves that spelling out. Its number equals the count because the first name keeps its
    // place unnumbered.
    EXPECT_EQ(text::caseless_key(given.back()), "abcdefgh (20000).txt");
}

} // namespace
} // namespace caravell::zip
