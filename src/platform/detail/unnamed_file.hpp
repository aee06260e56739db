// Unnamed spool files, where the system has them: what SpoolFile's POSIX code asks of each system.
#pragma once

#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace caravell::platform::detail {

/// Mode of every spool file, narrowed by the umask as for any new file.
inline constexpr mode_t spool_file_mode = 0666;

/// Opens a new file in `dir` for writing that has no name until `link_unnamed_file` gives it
/// one, so that a crash leaves nothing behind. Gives -1 with `ec` clear where the system or
/// that file system has no such files, and -1 with `ec` set on any other failure.
int open_unnamed_file(const std::filesystem::path& dir, std::error_code& ec) noexcept;

/// Gives the unnamed file `fd` the name `target`, never replacing an entry
/// (`std::errc::file_exists`); a target on another file system gets a copy.
std::error_code link_unnamed_file(int fd, const std::filesystem::path& target) noexcept;

/// Copies the whole file at `source` into a new file `target`, for a store on another file
/// system than the spool. Never replaces an entry (`std::errc::file_exists`); a copy that
/// fails part-way is removed again.
std::error_code copy_into_new_file(const char* source,
                                   const std::filesystem::path& target) noexcept;

} // namespace caravell::platform::detail
