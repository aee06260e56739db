// Where the running program lives.
#pragma once

#include <filesystem>
#include <optional>

namespace caravell::platform {

/// The full, symlink-free path of the running executable, or nothing when the system does
/// not tell it.
std::optional<std::filesystem::path> executable_path();

} // namespace caravell::platform
