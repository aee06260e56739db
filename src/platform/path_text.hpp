// Paths and file names as text: UTF-8 inside the program, whatever the system keeps.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace caravell::platform {

/// `utf8` as a path on every system (a narrow path on Windows is read in the ANSI code page).
std::filesystem::path path_from_utf8(std::string_view utf8);

/// The file name of `p` as the system keeps it, in bytes meant as UTF-8: as they are on POSIX
/// systems (where a name may hold any bytes); converted from UTF-16 on Windows, an unpaired
/// surrogate as U+FFFD.
std::string file_name_bytes(const std::filesystem::path& p);

} // namespace caravell::platform
