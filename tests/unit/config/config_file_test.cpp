// Tests of loading, seeding and saving config.json over real temporary folders.
#include "config/config_file.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace caravell::config {
namespace {

namespace fs = std::filesystem;
using test_support::ReadOnlyGuard;
using test_support::TempDir;

// Exercises load_config, seed_config_file and save_config against real files, with a fresh TempDir
// for each scenario so that no state passes between them. Loading is judged by comparing whole
// Config values; saving by comparing the bytes with default_file or by loading the result back.
// entries_of then shows whether a save left anything extra in the folder. Tests that depend on
// symbolic links or read-only entries skip themselves where the system cannot provide them.
// default_file is matched byte for byte, with no newline after the closing brace, so a changed
// default, key order or indentation fails the comparison.
constexpr std::string_view default_file = "{\n"
                                          "  \"storage_limit_gb\": 10.0,\n"
                                          "  \"file_expiration_hours\": 0.0,\n"
                                          "  \"max_upload_bytes\": -1,\n"
                                          "  \"bind_host\": \"127.0.0.1\",\n"
                                          "  \"port\": 8080\n"
                                          "}";

// Lists only the folder's direct entries, so a subfolder appears by its name and its contents do
// not.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no guaranteed order; sorting lets callers compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Each field differs from its default, so a load that fell back to defaults can never compare
// equal to this value.
Config sample_config() {
    return Config{1.5, 0.5, 1048576, "0.0.0.0", 9000};
}

TEST(LoadConfig, ReadsTheFileOrFallsBackToDefaultsForAnyProblem) {
    struct Case {
        const char* name;
        const char* contents; // nullptr: no file at all
        std::uint16_t expected_port;
    };
    // The broken files mostly carry port 9000, so a loader that kept part of a bad file would show
    // 9000 instead of 8080. Port 70000 exceeds 65535 and would become 4464 if cut to 16 bits. With
    // the duplicate key, taking the first or the last value would give 9000 or 9001, and neither
    // is accepted. The valid case also shows that an unknown key does not spoil the file.
    const std::array cases = {
        Case{"no file", nullptr, 8080},
        Case{"valid file", R"({"port": 9000, "theme": "dark"})", 9000},
        Case{"port as string", R"({"port": "9000"})", 8080},
        Case{"port out of range", R"({"port": 70000})", 8080},
        Case{"duplicate port", R"({"port": 9000, "port": 9001})", 8080},
        Case{"byte-order mark", "\xEF\xBB\xBF{\"port\": 9000}", 8080},
        Case{"not UTF-8", "{\"port\": 9000, \"bind_host\": \"\xff\"}", 8080},
        Case{"truncated", "{\"port\": 9000,", 8080},
        Case{"empty", "", 8080},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.contents != nullptr) {
            dir.write_file("config.json", c.contents);
        }
        const Config loaded = load_config(dir.path());
        // Only the port may differ from the defaults; comparing the whole Config also catches a
        // change to any other field.
        Config expected;
        expected.port = c.expected_port;
        EXPECT_EQ(loaded, expected) << c.name;
        if (c.contents != nullptr) {
            EXPECT_EQ(dir.read_file("config.json"), c.contents)
                << c.name << ": file left unchanged";
        }
    }
}

TEST(LoadConfig, FollowsLinks) {
    SKIP_WITHOUT_SYMLINKS();
    TempDir dir;
    dir.write_file("elsewhere/real.json", R"({"bind_host": "example"})");
    fs::create_directory(dir.path() / "base");
    // A relative link target is resolved from the folder that holds the link, so this one leads
    // from base up to elsewhere/real.json.
    fs::create_symlink("../elsewhere/real.json", dir.path() / "base" / "config.json");
    EXPECT_EQ(load_config(dir.path() / "base").bind_host, "example");
}

TEST(LoadConfig, IgnoresAFolderNamedLikeTheFile) {
    TempDir folder;
    fs::create_directory(folder.path() / "config.json");
    EXPECT_EQ(load_config(folder.path()), Config{});
    EXPECT_EQ(load_config(folder.path() / "missing"), Config{});
}

TEST(SeedConfigFile, CopiesTheWebFileOnlyWhenTheBaseHasNone) {
    // Not valid settings on purpose: the bytes are copied as they are, never interpreted.
    constexpr std::string_view seed = "{\"port\": 7000, \"x\": \"\xc3\xa9\"}\n\n";

    TempDir fresh;
    fresh.write_file("web/config.json", seed);
    seed_config_file(fresh.path(), fresh.path() / "web");
    // Parsing and writing the seed again could drop the two trailing newlines or escape the
    // non-ASCII character; equality shows that neither happened.
    EXPECT_EQ(fresh.read_file("config.json"), seed);
    EXPECT_EQ(entries_of(fresh.path()), (std::vector<std::string>{"config.json", "web"}));

    TempDir existing;
    existing.write_file("web/config.json", seed);
    existing.write_file("config.json", "{}");
    seed_config_file(existing.path(), existing.path() / "web");
    EXPECT_EQ(existing.read_file("config.json"), "{}");
}

TEST(SeedConfigFile, LeavesADanglingLinkAlone) {
    SKIP_WITHOUT_SYMLINKS();
    constexpr std::string_view seed = "{\"port\": 7000}";
    TempDir dangling;
    dangling.write_file("web/config.json", seed);
    // fs::exists follows links and reports false here, so a plain existence test would take the
    // base for empty, and writing through the link would create nowhere.json. The checks below
    // rule out both that and a replaced link.
    fs::create_symlink("nowhere.json", dangling.path() / "config.json");
    seed_config_file(dangling.path(), dangling.path() / "web");
    EXPECT_TRUE(fs::is_symlink(dangling.path() / "config.json"));
    EXPECT_FALSE(fs::exists(dangling.path() / "nowhere.json"));
}

TEST(SeedConfigFile, DoesNothingWithoutASeedOrAWritableBase) {
    TempDir no_seed;
    fs::create_directory(no_seed.path() / "web");
    seed_config_file(no_seed.path(), no_seed.path() / "web");
    EXPECT_FALSE(fs::exists(no_seed.path() / "config.json")) << "never seeded from defaults";

    TempDir same;
    // Base and web folder are the same place, spelled first identically and then with a trailing
    // dot, so the two paths differ as text in the second call.
    seed_config_file(same.path(), same.path());
    seed_config_file(same.path(), same.path() / ".");
    EXPECT_FALSE(fs::exists(same.path() / "config.json"));

    TempDir missing_base;
    missing_base.write_file("web/config.json", "{}");
    seed_config_file(missing_base.path() / "missing", missing_base.path() / "web");
    EXPECT_FALSE(fs::exists(missing_base.path() / "missing"));
}

TEST(SaveConfig, WritesThePrettyFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    const SaveResult first = save_config(dir.path(), Config{});
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(dir.read_file("config.json"), default_file);

    // The first save created the file; this one has to replace an existing one.
    const SaveResult second = save_config(dir.path(), sample_config());
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_EQ(load_config(dir.path()), sample_config());
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(SaveConfig, RoundTripsEveryValueThroughTheFile) {
    // Values that a careless writer or reader would alter: 0.1 + 0.2 needs 17 significant digits
    // (0.30000000000000004), 5e-324 is the smallest positive double, and the largest 64-bit
    // integer would round up to 2^63 if it passed through a double. The second string needs
    // escapes for a quote, a backslash, a newline and a control character. Ports 0 and 65535 are
    // the ends of the 16-bit range.
    const std::array configs = {
        Config{5.0, 0.0001, -1, "", 0},
        Config{1e16, -2.0, std::numeric_limits<std::int64_t>::min(), "h\xc3\xa9\"\\\n\x01", 1},
        Config{1.5e-7, 9.313225746154785e-9, std::numeric_limits<std::int64_t>::max(), "::1",
               65535},
        Config{0.1 + 0.2, 5e-324, 0, "0.0.0.0", 8080},
    };
    for (const auto& config : configs) {
        TempDir dir;
        const SaveResult result = save_config(dir.path(), config);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(load_config(dir.path()), config) << dir.read_file("config.json");
    }
}

TEST(SaveConfig, KeepsTheAttributesOfTheFileItReplaces) {
    TempDir dir;
    dir.write_file("config.json", "{}");
    // A save that swapped in a new file without carrying the attributes over would lose this mark.
    test_support::set_distinct_attributes(dir.path() / "config.json");
    const SaveResult result = save_config(dir.path(), sample_config());
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(test_support::has_distinct_attributes(dir.path() / "config.json"));
    EXPECT_EQ(load_config(dir.path()), sample_config());
}

TEST(SaveConfig, ReplacesTheFileThatALinkPointsTo) {
    SKIP_WITHOUT_SYMLINKS();
    TempDir dir;
    dir.write_file("real/settings.json", "{}");
    fs::create_directory(dir.path() / "base");
    fs::create_symlink("../real/settings.json", dir.path() / "base" / "config.json");

    const SaveResult result = save_config(dir.path() / "base", Config{});
    ASSERT_TRUE(result.ok()) << result.error;
    // Renaming a new file onto config.json would replace the link itself and leave settings.json
    // with its old contents.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "base" / "config.json"));
    EXPECT_EQ(dir.read_file("real/settings.json"), default_file);
    EXPECT_EQ(entries_of(dir.path() / "real"), std::vector<std::string>{"settings.json"});

    // A dangling link: the file it names is created.
    TempDir dangling;
    // Unlike seeding, which leaves a dangling link alone, saving writes through it.
    fs::create_symlink("target.json", dangling.path() / "config.json");
    const SaveResult created = save_config(dangling.path(), Config{});
    ASSERT_TRUE(created.ok()) << created.error;
    EXPECT_EQ(dangling.read_file("target.json"), default_file);
}

TEST(SaveConfig, ReportsTheSystemErrorWhenNothingCanBeWritten) {
    TempDir dir;
    // The texts are compared exactly and without a branch per platform, so the same wording and
    // numbers are expected on every system.
    EXPECT_EQ(save_config(dir.path() / "missing", Config{}).error,
              "No such file or directory (os error 2)");

    fs::create_directory(dir.path() / "config.json");
    EXPECT_EQ(save_config(dir.path(), Config{}).error, "Is a directory (os error 21)");
}

TEST(SaveConfig, AReadOnlyFileRefusesTheSaveAndStaysAsItWas) {
    TempDir dir;
    dir.write_file("config.json", R"({"port": 1})");
    // Declared after dir, so it is destroyed first, before TempDir removes the folder.
    const ReadOnlyGuard read_only(dir.path() / "config.json");
    // If the restriction did not take effect, the save could succeed and the expectations below
    // would not apply.
    if (!read_only.active()) {
        GTEST_SKIP() << "cannot make a file read-only here: " << read_only.error();
    }
    const SaveResult result = save_config(dir.path(), sample_config());
    EXPECT_EQ(result.error, ReadOnlyGuard::refusal_text);
    EXPECT_EQ(dir.read_file("config.json"), R"({"port": 1})");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(SaveConfig, AReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
    TempDir dir;
    fs::create_directory(dir.path() / "base");
    dir.write_file("base/config.json", R"({"port": 1, "padding": "long enough to be truncated"})");
    {
        // With the folder read-only, no temporary file can be created beside config.json, so the
        // save has to write into the existing file. The inner scope ends the guard before the
        // folder is inspected and removed.
        const ReadOnlyGuard read_only(dir.path() / "base");
        if (!read_only.active()) {
            GTEST_SKIP() << "cannot make a folder read-only here: " << read_only.error();
        }
        const SaveResult result = save_config(dir.path() / "base", sample_config());
        EXPECT_TRUE(result.ok()) << result.error;
    }
    EXPECT_EQ(load_config(dir.path() / "base"), sample_config());
    EXPECT_EQ(entries_of(dir.path() / "base"), std::vector<std::string>{"config.json"});
}

TEST(SaveConfig, AReadOnlyFolderWithoutTheFileReportsTheError) {
    TempDir dir;
    // Here there is no existing file to write into either, so the save has no way left to succeed
    // and must return the refusal.
    const ReadOnlyGuard read_only(dir.path());
    if (!read_only.active()) {
        GTEST_SKIP() << "cannot make a folder read-only here: " << read_only.error();
    }
    EXPECT_EQ(save_config(dir.path(), Config{}).error, ReadOnlyGuard::refusal_text);
    EXPECT_FALSE(fs::exists(dir.path() / "config.json"));
}

} // namespace
} // namespace caravell::config
