// Which file and folder names a system stores exactly as given.
#pragma once

#include <string>
#include <string_view>

namespace caravell::platform {

/// Whether Windows keeps `name` (UTF-8, one path component) as given: false for the empty name,
/// the device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, the same with superscript digits,
/// CONIN$, CONOUT$; in any case, alone or before an extension), the characters < > : " / \ | ? *
/// and control characters, and a trailing dot or space (which Windows drops, turning the name
/// into another). On every system, so that the rule is tested everywhere.
bool windows_keeps_name(std::string_view name) noexcept;

/// `name` with what Windows refuses replaced by "_", so that `windows_keeps_name` holds for the
/// result: each refused or control character, each trailing dot or space, and the end of a
/// device name's stem ("NUL.txt" becomes "NUL_.txt", "con" becomes "con_"); the empty name
/// becomes "_". A name Windows keeps comes back as it is.
std::string windows_safe_name(std::string_view name);

/// Whether this system stores `name` as the name of a new file or folder exactly as given, so
/// that it never reaches a device, never becomes another name and can be read back.
bool system_keeps_name(std::string_view name) noexcept;

/// Whether this system's file systems take two names that differ only in letter case for one
/// (Windows, and macOS by default).
bool system_names_ignore_case() noexcept;

/// Whether `name` (UTF-8, one path component) is short enough for one entry on the file systems
/// of this system: 255 bytes on POSIX systems, 255 UTF-16 units on Windows.
bool system_name_fits(std::string_view name) noexcept;

} // namespace caravell::platform
