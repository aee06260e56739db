// Changes to folders, whoever makes them: this program, other programs or the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace caravell::platform {

/// Watches folders for entries created, removed, renamed, written or given new times. A change
/// is queued by the system when the call that makes it returns, so `take_changes` after that
/// call always sees it.
class FolderWatch {
public:
    /// A watch of at most `max_folders` folders at once, or nothing where the system has no
    /// notifications that can be trusted to be complete when read (the caller then looks at
    /// the folders themselves).
    static std::unique_ptr<FolderWatch>
    open(std::size_t max_folders = std::numeric_limits<std::size_t>::max());

    virtual ~FolderWatch() = default;

    /// Starts watching the entries directly inside `folder`. False when it cannot be watched:
    /// the watch has its `max_folders` already or the system refuses more; or when it is not
    /// to be trusted: on a network share or a file system served by a program, others change
    /// entries without this system seeing it.
    virtual bool add(const std::filesystem::path& folder) = 0;

    struct Changes {
        /// Each path that may have changed, once: an entry of a watched folder (created,
        /// removed, renamed, written or given new times), or a watched folder itself (removed
        /// or moved away). Looking at the path tells what it is now.
        std::vector<std::filesystem::path> paths;
        /// Some changes were lost (the system's queue overflowed): anything may have changed.
        bool missed = false;
    };

    /// The changes since the last call, without waiting. A folder that is removed or moved
    /// away is no longer watched once it has been reported.
    virtual Changes take_changes() = 0;
};

/// How many folders the system lets all programs of this user watch together (Linux's
/// fs.inotify.max_user_watches); nothing where it sets no such limit or does not tell.
std::optional<std::uint64_t> user_folder_watch_limit();

} // namespace caravell::platform
