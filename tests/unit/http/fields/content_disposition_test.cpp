// Tests of the Content-Disposition values built from file names.
#include "http/fields/content_disposition.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace caravell::http {
namespace {

using namespace std::string_view_literals;

// Compares the Content-Disposition values built for assets, downloads and previews with exact
// expected strings. Two tests also put each of the 256 byte values into a name and scan the result
// with the helpers here: no CR, LF or NUL may be left, and the quoted name must end where it
// should. The preview value is derived from the download one, so the two forms have to change
// together.
bool holds_line_break_or_nul(std::string_view value) {
    // The sv suffix keeps the NUL in the set. As a plain C string the literal would end before it,
    // and only CR and LF would be looked for.
    return value.find_first_of("\r\n\0"sv) != std::string_view::npos;
}

// True when every '"' between the opening quote of filename= and its closing quote is
// escaped, i.e. the quoted string ends where it should.
bool quoted_name_is_closed_properly(std::string_view value) {
    const std::string_view opening = "filename=\"";
    const std::size_t start = value.find(opening);
    if (start == std::string_view::npos) {
        return false;
    }
    std::size_t pos = start + opening.size();
    while (pos < value.size()) {
        if (value[pos] == '\\') {
            // Steps over the escaped byte too, so \" does not count as the closing quote. A
            // backslash at the very end moves pos past the value, and the result is false.
            pos += 2;
            continue;
        }
        if (value[pos] == '"') {
            // Only the end of the value or the extended filename may follow the closing quote. An
            // unescaped quote in a"b would leave b" here and give false.
            const std::string_view rest = value.substr(pos + 1);
            return rest.empty() || rest.starts_with("; filename*=UTF-8''");
        }
        ++pos;
    }
    return false;
}

TEST(AssetDisposition, QuotesAndEscapesTheName) {
    struct Case {
        const char* name;
        std::string_view word;
        std::string_view file_name;
        std::string_view expected;
    };
    // Line breaks, vertical tab, form feed, NUL and the bytes 0E and 0F become percent escapes;
    // other controls except tab get a backslash. A percent sign is left alone, so "100%" stays
    // readable. filename* is added only when the name has non-ASCII bytes, and there a quote turns
    // into %22 instead of \".
    const std::array cases = {
        Case{"plain", "inline", "style.css", "inline; filename=\"style.css\""},
        Case{"attachment font", "attachment", "a.woff2", "attachment; filename=\"a.woff2\""},
        Case{"space and percent", "inline", "my 100%.png", "inline; filename=\"my 100%.png\""},
        Case{"quote and backslash", "inline", "a\"b\\c.png",
             "inline; filename=\"a\\\"b\\\\c.png\""},
        Case{"line breaks", "inline", "a\nb\vc\fd\re.png",
             "inline; filename=\"a%0Ab%0Bc%0Cd%0De.png\""},
        Case{"nul", "inline", "a\0b.png"sv, "inline; filename=\"a%00b.png\""},
        Case{"shift out and shift in", "inline", "a\x0e\x0f.png",
             "inline; filename=\"a%0E%0F.png\""},
        Case{"other controls get a backslash", "inline", "\x01\x08\x10\x1f\x7f.png",
             "inline; filename=\"\\\x01\\\x08\\\x10\\\x1f\\\x7f.png\""},
        Case{"tab stays", "inline", "a\tb.png", "inline; filename=\"a\tb.png\""},
        Case{"non-ascii", "inline", "caf\xc3\xa9.png",
             "inline; filename=\"caf\xc3\xa9.png\"; filename*=UTF-8''caf%C3%A9.png"},
        Case{"non-ascii with marks", "attachment", "\xe6\x97\xa5 !#$&+-.^_`|~(x)'*.ttf",
             "attachment; filename=\"\xe6\x97\xa5 !#$&+-.^_`|~(x)'*.ttf\"; "
             "filename*=UTF-8''%E6%97%A5%20!#$&+-.^_`|~%28x%29%27%2A.ttf"},
        Case{"non-ascii and a line break", "inline", "\xc3\xa9\n\".png",
             "inline; filename=\"\xc3\xa9%0A\\\".png\"; filename*=UTF-8''%C3%A9%0A%22.png"},
        Case{"empty name", "inline", "", "inline; filename=\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset_disposition(c.word, c.file_name), c.expected) << c.name;
    }
}

TEST(AssetDisposition, NeverHoldsLineBreaksOrNulAndKeepsItsQuotesClosed) {
    // An int counter, because an unsigned char could never reach 256 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // The byte stands once behind a letter and once behind C3, which starts a two-byte UTF-8
        // sequence. For most values that sequence is broken, so escaping must hold for names that
        // are not valid UTF-8 too.
        const std::string name = std::string("a") + c + "\xc3" + c + "b.png";
        const std::string value = asset_disposition("inline", name);
        EXPECT_FALSE(holds_line_break_or_nul(value)) << byte;
        EXPECT_TRUE(quoted_name_is_closed_properly(value)) << byte;
    }
}

TEST(DownloadDisposition, SendsHeaderSafeNamesUnchanged) {
    struct Case {
        std::string_view name;
        std::string_view expected;
    };
    // Unlike asset values, UTF-8 names go out here as they are, with no filename* beside them.
    const std::array cases = {
        Case{"report.pdf", "attachment; filename=\"report.pdf\""},
        Case{"my file (1).txt", "attachment; filename=\"my file (1).txt\""},
        Case{"100% done;x=y.txt", "attachment; filename=\"100% done;x=y.txt\""},
        Case{"r\xc3\xa9sum\xc3\xa9.pdf", "attachment; filename=\"r\xc3\xa9sum\xc3\xa9.pdf\""},
        Case{"\xe6\x97\xa5\xe6\x9c\xac.txt",
             "attachment; filename=\"\xe6\x97\xa5\xe6\x9c\xac.txt\""},
        Case{"", "attachment; filename=\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_disposition(c.name), c.expected) << c.name;
    }
}

TEST(DownloadDisposition, EscapesNamesThatCannotTravelAsTheyAre) {
    struct Case {
        const char* label;
        std::string_view name;
        std::string_view expected;
    };
    // One byte that needs escaping is enough to add filename*. Tab and delete are percent-encoded
    // in both forms here, while the asset form keeps a tab and puts a backslash before delete.
    const std::array cases = {
        Case{"quote", "say \"hi\".txt",
             "attachment; filename=\"say \\\"hi\\\".txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
        Case{"backslash", "a\\b.txt",
             "attachment; filename=\"a\\\\b.txt\"; filename*=UTF-8''a%5Cb.txt"},
        Case{"line breaks", "a\r\nb.txt",
             "attachment; filename=\"a%0D%0Ab.txt\"; filename*=UTF-8''a%0D%0Ab.txt"},
        Case{"nul", "a\0b"sv, "attachment; filename=\"a%00b\"; filename*=UTF-8''a%00b"},
        Case{"tab and delete", "a\tb\x7f",
             "attachment; filename=\"a%09b%7F\"; "
             "filename*=UTF-8''a%09b%7F"},
        Case{"non-ascii with a quote", "\xc3\xa9\".txt",
             "attachment; filename=\"\xc3\xa9\\\".txt\"; filename*=UTF-8''%C3%A9%22.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_disposition(c.name), c.expected) << c.label;
    }
}

TEST(DownloadDisposition, NeverHoldsLineBreaksOrNulOrAnUnescapedQuote) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // The name ends in a backslash, which would swallow the closing quote if it were not
        // escaped. The tested byte also stands right before a quote, so a backslash there must not
        // cancel the quote's own escape.
        const std::string name = std::string("x") + c + "\"" + c + "\\";
        const std::string value = download_disposition(name);
        EXPECT_FALSE(holds_line_break_or_nul(value)) << byte;
        EXPECT_TRUE(quoted_name_is_closed_properly(value)) << byte;
    }
}

TEST(PreviewDisposition, IsTheDownloadFormShownInline) {
    // The sv literals keep the NUL inside the last name.
    for (const std::string_view name : {"report.pdf"sv, "r\xc3\xa9sum\xc3\xa9.pdf"sv,
                                        "say \"hi\".txt"sv, "a\r\nb.txt"sv, "a\0b"sv}) {
        const auto download = download_disposition(name);
        // The first semicolon is the one behind "attachment", ahead of anything taken from the
        // name, so only the leading word is replaced.
        const auto expected = "inline" + download.substr(download.find(';'));
        EXPECT_EQ(preview_disposition(name), expected) << name;
    }
}

} // namespace
} // namespace caravell::http
