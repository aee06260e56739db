// Where the running program lives.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace caravell::platform {

/// Keeps `argument` (the program's argv[0], may be null) with the working folder and the PATH
/// of this moment, from which `executable_path` finds the program where the system has no call
/// that tells it. Called once by main, before anything changes the working folder or starts a
/// thread.
void remember_program_start(const char* argument);

/// The full, symlink-free path of the running executable, or nothing when the system does
/// not tell it.
std::optional<std::filesystem::path> executable_path();

/// The executable a shell runs for `argument` (an argv[0]), with its links resolved: a name
/// holding a slash is taken from `start_dir` (an absolute one as it is); a bare name is looked
/// up in the folders of `search_path` (a PATH: colon-separated, an empty entry meaning
/// `start_dir`), the first regular file with an execute permission winning. Nothing when no
/// file fits, `argument` is empty, or a bare name comes without a `search_path`.
std::optional<std::filesystem::path> locate_program(std::string_view argument,
                                                    const std::filesystem::path& start_dir,
                                                    std::optional<std::string_view> search_path);

} // namespace caravell::platform
