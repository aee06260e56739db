// FolderWatch on generic POSIX systems: none; callers look at the folders themselves.
#include "platform/folder_watch.hpp"

namespace caravell::platform {

std::unique_ptr<FolderWatch> FolderWatch::open(std::size_t /*max_folders*/) {
    return nullptr;
}

std::optional<std::uint64_t> user_folder_watch_limit() {
    return std::nullopt;
}

} // namespace caravell::platform
