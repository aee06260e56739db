// Upload-Metadata: the pairs a resumable upload names its file and folder with.
#include "sharing/resumable/upload_metadata.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace caravell::sharing {
namespace {

// Parses header values and compares the file name and folder found. Pairs are split at commas, and
// exactly one space parts a key from its base64 value, though spaces around a pair are allowed.
// One malformed or repeated pair refuses the whole header, even when another pair is good.
TEST(ParseUploadMetadata, ReadsFileNameAndFolderAndRefusesMalformedPairs) {
    struct Case {
        std::string_view name;
        std::string_view header;
        bool accepted;
        std::optional<std::string> filename;
        std::optional<std::string> folder;
    };
    // A key without a value gives an empty string, while a key that is absent stays unset:
    // "folder,filename YQ==" yields folder "", but the row with only a filename yields no folder.
    const std::array cases{
        Case{"empty", "", true, std::nullopt, std::nullopt},
        Case{"both", "filename YS50eHQ=,folder ZG9jcw==", true, "a.txt", "docs"},
        Case{"spaces around pairs", " filename YS50eHQ= , folder ZG9jcw== ", true, "a.txt", "docs"},
        Case{"others ignored", "filetype dGV4dC9wbGFpbg==,filename YQ==", true, "a", std::nullopt},
        Case{"key without value", "folder,filename YQ==", true, "a", ""},
        Case{"value not base64", "filename a$b", false, std::nullopt, std::nullopt},
        Case{"two spaces", "filename  YQ==", false, std::nullopt, std::nullopt},
        Case{"empty pair", "filename YQ==,,folder YQ==", false, std::nullopt, std::nullopt},
        Case{"key twice", "filename YQ==,filename Yg==", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto metadata = parse_upload_metadata(c.header);
        ASSERT_EQ(metadata.has_value(), c.accepted) << c.name;
        // Refused rows have no fields to compare.
        if (metadata) {
            EXPECT_EQ(metadata->filename, c.filename) << c.name;
            EXPECT_EQ(metadata->folder, c.folder) << c.name;
        }
    }
}

} // namespace
} // namespace caravell::sharing
