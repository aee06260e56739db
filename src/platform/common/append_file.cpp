// AppendFile's moves and destruction, the same on every system.
#include "platform/append_file.hpp"

#include <utility>

namespace caravell::platform {

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(std::exchange(other.handle_, no_native_file)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, no_native_file);
    }
    return *this;
}

AppendFile::~AppendFile() {
    close();
}

} // namespace caravell::platform
