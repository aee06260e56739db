// Tests of deleting files and folders while someone still downloads them, and of uploading
// under the names just freed.
#include "store/changes.hpp"

#include "platform/file.hpp"
#include "platform/spool_file.hpp"
#include "store/naming.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using caravell::platform::ReadOnlyFile;
using caravell::platform::SpoolFile;
using caravell::store::delete_all_files;
using caravell::store::delete_file;
using caravell::store::delete_folder;
using caravell::store::FolderDeletion;
using caravell::store::PublishTarget;
using caravell::store::stored_name;

constexpr std::int64_t second = 1700000000;

/// A store whose file `name` (in `folder`, "" for the root) is held open by a download.
struct StoreWithOpenFile {
    test_support::TempDir root;
    std::string name = stored_name(second, "report.pdf");
    std::optional<ReadOnlyFile> download;

    explicit StoreWithOpenFile(const std::string& folder = "") {
        const auto path = root.write_file(fs::path(folder) / name, "old bytes");
        std::error_code ec;
        download = ReadOnlyFile::open(path, ec);
        if (!download) {
            throw std::runtime_error("cannot open " + path.string() + ": " + ec.message());
        }
    }

    /// Uploads `bytes` as "report.pdf" in `second` into `folder`; gives the stored name.
    std::optional<std::string> upload(const std::string& folder, std::string_view bytes) const {
        std::error_code ec;
        auto spool = SpoolFile::create(root.path() / ".spool", ec);
        if (!spool || spool->write(bytes)) {
            return std::nullopt;
        }
        PublishTarget target(root.path() / folder);
        return target.publish(*spool, "report.pdf", second);
    }
};

// A download must never keep a name from being deleted or used again: the name is free at
// once, and the next upload in the same second gets it rather than the next second's.
TEST(DeleteWhileDownloaded, AFileFreesItsNameAtOnce) {
    StoreWithOpenFile store;
    ASSERT_TRUE(delete_file(store.root.path(), "", store.name));
    EXPECT_FALSE(fs::exists(store.root.path() / store.name));
    EXPECT_EQ(store.upload("", "new bytes"), store.name);
    EXPECT_EQ(store.root.read_file(store.name), "new bytes");
}

TEST(DeleteWhileDownloaded, DeletingAllFilesFreesEveryName) {
    StoreWithOpenFile store("photos");
    const auto outcome = delete_all_files(store.root.path(), "photos");
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(store.upload("photos", "new bytes"), store.name);
}

TEST(DeleteWhileDownloaded, AFolderIsRemovedWithTheFileInIt) {
    StoreWithOpenFile store("photos");
    EXPECT_EQ(delete_folder(store.root.path(), "photos"), FolderDeletion::deleted);
    EXPECT_FALSE(fs::exists(store.root.path() / "photos"));
}

} // namespace
