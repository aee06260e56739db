// FolderWatch on generic POSIX systems: none; callers look at the folders themselves.
#include "platform/folder_watch.hpp"

namespace caravell::platform {

std::unique_ptr<FolderWatch> FolderWatch::open() {
    return nullptr;
}

} // namespace caravell::platform
