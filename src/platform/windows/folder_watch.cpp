// FolderWatch on Windows: none yet. ReadDirectoryChangesW delivers its changes asynchronously,
// so one made just before a request could still be on its way; callers look at the folders.
#include "platform/folder_watch.hpp"

namespace caravell::platform {

std::unique_ptr<FolderWatch> FolderWatch::open(std::size_t /*max_folders*/) {
    return nullptr;
}

std::optional<std::uint64_t> user_folder_watch_limit() {
    return std::nullopt;
}

} // namespace caravell::platform
