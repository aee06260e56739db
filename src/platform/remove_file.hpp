// Removing a file whose name must be free at once, even while someone still reads it.
#pragma once

#include <filesystem>
#include <system_error>

namespace caravell::platform {

/// Removes the directory entry `path` (a link itself, not what it points to). The name is free
/// for a new file when this returns, also while the file is open elsewhere (a download), whose
/// reader keeps its bytes. Windows keeps the name of a deleted file that is still open, so there
/// the file is first moved into `aside_dir` (a folder on the same volume whose leftovers
/// `SpoolFile::remove_leftovers` takes away) and deleted from there. Gives the system's error.
std::error_code remove_file(const std::filesystem::path& path,
                            const std::filesystem::path& aside_dir) noexcept;

} // namespace caravell::platform
