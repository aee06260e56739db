// The program's start-up and its life until Ctrl+C.
#pragma once

#include <filesystem>
#include <optional>

namespace caravell::launcher {

struct ProgramDirectories {
    std::filesystem::path base_dir;
    std::filesystem::path web_dir;
};

/// `base_dir` is the directory of the executable ("." when unknown or without parent);
/// `web_dir` is its "web" subdirectory when that is a directory, else `base_dir`.
ProgramDirectories resolve_directories(const std::optional<std::filesystem::path>& executable);

/// Runs the launcher: prepares the directories, serves the control panel on 127.0.0.1 and
/// opens it in the browser, until Ctrl+C or SIGTERM. Returns the process exit status: 0 after
/// a normal stop, 1 when the launcher's port cannot be bound (reported on standard error).
int run_launcher();

} // namespace caravell::launcher
