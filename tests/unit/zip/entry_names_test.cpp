#include "zip/entry_names.hpp"

#include <gtest/gtest.h>

namespace caravell::zip {
namespace {

TEST(DistinctEntryNames, NumbersLaterEqualNamesIgnoringCase) {
    struct Case {
        const char* what;
        std::vector<std::string> wanted;
        std::vector<std::string> given;
    };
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(distinct_entry_names(c.wanted), c.given) << c.what;
    }
}

} // namespace
} // namespace caravell::zip
