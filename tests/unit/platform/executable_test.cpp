// Finding the running executable: argv[0] followed as a shell does, and the program's own path.
#include "platform/executable.hpp"

#include "support/platform_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

// Checks how a program's file is found from the name it was started with, first in a built folder
// tree and then for the running test itself. A name with a slash is taken from the start folder,
// while a bare name is looked up along the search path. What is found comes back with links
// resolved, and what is not found comes back as no value.
TEST(LocateProgram, FollowsArgumentsAsAShellDoes) {
    if (const char* why = test_support::shell_program_search_unavailable()) {
        GTEST_SKIP() << why;
    }
    SKIP_WITHOUT_SYMLINKS();
    test_support::TempDir dir;
    const auto program = dir.write_file("bin/prog", "#!/bin/sh\n");
    // Without the execute permission the search would pass this file over, as it must pass over
    // plain/prog.
    fs::permissions(program, fs::perms::owner_all);
    dir.write_file("plain/prog", "not executable");
    dir.make_folder("folders/prog");
    dir.make_folder("links");
    fs::create_symlink(program, dir.path() / "links" / "prog");
    const auto start_dir = dir.make_folder("start");
    fs::permissions(dir.write_file("start/tool", "#!/bin/sh\n"), fs::perms::owner_all);
    // The expected path is resolved too, because the temporary folder may itself lie behind a
    // link.
    const auto tool = fs::canonical(start_dir / "tool");
    const auto bin = (dir.path() / "bin").string();
    // Both entries hold something called prog, one not executable and one a folder, so the search
    // has to go on past them.
    const auto skipped = (dir.path() / "plain").string() + ":" + (dir.path() / "folders").string();

    struct Case {
        const char* name;
        std::string argument;
        std::optional<std::string> search_path;
        std::optional<fs::path> expected;
    };
    // In \"/nonexistent::\" followed by bin, the empty entry between the colons stands for the
    // start folder, so tool is found there. With bin alone it is not, since a bare name never
    // falls back to the start folder.
    const std::array cases = {
        Case{"absolute path", program.string(), std::nullopt, fs::canonical(program)},
        Case{"path from the start folder", "../bin/prog", bin, fs::canonical(program)},
        Case{"dot slash", "./tool", bin, tool},
        Case{"first executable file on PATH", "prog", skipped + ":" + bin, fs::canonical(program)},
        Case{"link on PATH resolved", "prog", (dir.path() / "links").string(),
             fs::canonical(program)},
        Case{"relative PATH entry from the start folder", "prog", "../bin", fs::canonical(program)},
        Case{"empty PATH entry is the start folder", "tool", "/nonexistent::" + bin, tool},
        Case{"bare name not looked up in the start folder", "tool", bin, std::nullopt},
        Case{"no executable file on PATH", "prog", skipped, std::nullopt},
        Case{"bare name without PATH", "prog", std::nullopt, std::nullopt},
        Case{"missing file", "./missing", bin, std::nullopt},
        Case{"folder named as a file", "../folders/prog", bin, std::nullopt},
        Case{"empty argument", "", bin, std::nullopt},
    };
    for (const auto& c : cases) {
        // The view refers to the string held in the case, which outlives the call.
        const auto search =
            c.search_path ? std::optional<std::string_view>(*c.search_path) : std::nullopt;
        EXPECT_EQ(locate_program(c.argument, start_dir, search), c.expected) << c.name;
    }
}

TEST(ExecutablePath, NamesThisProgramOnceItsStartIsRemembered) {
    const auto truth = test_support::running_executable();
    // The leading \".\" guarantees a slash. Without it, a test run from its own folder would give
    // a bare name, which is searched for on PATH instead.
    const auto relative = fs::path(".") / fs::relative(truth, fs::current_path());
    remember_program_start(relative.string().c_str());
    EXPECT_EQ(executable_path(), truth) << "started as " << relative;
}

} // namespace
} // namespace caravell::platform
