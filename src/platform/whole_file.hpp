// Small files read, created and replaced whole: the settings file and the page template.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace caravell::platform {

/// The contents of the regular file at `path` (following links); nothing when the path is
/// missing, names anything but a regular file (a FIFO would block the reader), or cannot be
/// read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

/// Creates `path` holding `bytes`, only when nothing exists under that name: an entry that
/// appears meanwhile is never overwritten. A file that cannot be written completely is
/// removed again. Gives the system's error on failure.
std::error_code create_file(const std::filesystem::path& path, std::string_view bytes) noexcept;

/// Replaces the contents of `path` with `bytes` so that a failure part-way never leaves a
/// truncated file: the bytes go to a temporary file beside it, are flushed to disk and renamed
/// over it, and the new file keeps the permissions of the one it replaces. An existing file
/// must accept writing, or nothing changes and its error is given. When `path` is a symbolic
/// link, the file it points to is replaced and the link kept. When the folder takes no new
/// file but the file itself is writable, the file is overwritten in place instead. Gives the
/// system's error on failure.
std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes) noexcept;

/// A file name no other live process and no earlier call of this process uses: `prefix`, the
/// process id, ".", and a counter. For temporary files whose leftovers a later run recognises
/// by `prefix`.
std::string unique_file_name(std::string_view prefix);

} // namespace caravell::platform
