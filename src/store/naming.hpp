// Store naming: stored names, shown names, and the rules that keep client names inside the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace caravell::store {

/// The last plain name of `text` read as a path in which both "/" and "\" separate components.
/// A leading drive ("C:"), network-share prefix ("\\server\share"), device prefix ("\\?\",
/// "\\.\", "\\?\UNC\server\share", "\\?\C:") and root are passed over; empty and "."
/// components are skipped. Gives nothing when the last remaining component is "..", when no
/// component remains, and when that component holds a NUL character (the operating system
/// would read the name only up to it, so "..\0" would address the parent directory).
std::optional<std::string> last_path_name(std::string_view text);

/// The folder that a client's folder text addresses: the store `root` itself when
/// `last_path_name` of `folder` gives nothing, else that name directly inside `root`. The
/// folder need not exist.
std::filesystem::path resolve_target_folder(const std::filesystem::path& root,
                                            std::string_view folder);

/// The name part of a stored name for a file a client sent as `received`: its
/// `last_path_name`, trimmed of Unicode White_Space, or "file" when nothing is left.
std::string clean_upload_name(std::string_view received);

/// The name of a folder to create from a client's `requested` text: every character that is
/// not an ASCII letter or digit, "_", "-" or Unicode White_Space removed (ill-formed UTF-8
/// included), then White_Space trimmed at both ends. May be empty.
std::string clean_folder_name(std::string_view requested);

/// The name to show for the stored name `stored`: one leading run of Unicode decimal digits
/// followed by "_" removed; any other name unchanged.
std::string original_name_of(std::string_view stored);

/// The on-disk name of an upload written at `seconds` since 1970 with the already cleaned name
/// `cleaned`: the seconds in decimal, "_", the name. A clock before 1970 (negative `seconds`)
/// is written as 0 so that an upload can still be stored; its age comes from its modification
/// time, never from its name.
std::string stored_name(std::int64_t seconds, std::string_view cleaned);

/// The store's root in the program's folder `base_dir`: the folder "uploads" beside it.
std::filesystem::path store_root_in(const std::filesystem::path& base_dir);

/// The spool folder of the store at `root`: uploads arrive there, and on Windows deleted files
/// pass through it. Beside the store, so that both lie on one volume.
std::filesystem::path spool_folder_of(const std::filesystem::path& root);

/// The file name of `p` as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string file_name_text(const std::filesystem::path& p);

} // namespace caravell::store
