// SpoolFile's moves and destruction, the same on every system: each system's file says how a
// spool file is discarded.
#include "platform/spool_file.hpp"

#include <utility>

namespace caravell::platform {

SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : handle_(std::exchange(other.handle_, no_native_file)),
      spool_dir_(std::move(other.spool_dir_)), named_path_(std::move(other.named_path_)) {
    other.named_path_.clear();
}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept {
    if (this != &other) {
        discard();
        handle_ = std::exchange(other.handle_, no_native_file);
        spool_dir_ = std::move(other.spool_dir_);
        named_path_ = std::move(other.named_path_);
        other.named_path_.clear();
    }
    return *this;
}

SpoolFile::~SpoolFile() {
    discard();
}

SpoolFile SpoolFile::adopt(std::filesystem::path path) {
    SpoolFile spool;
    spool.spool_dir_ = path.parent_path();
    spool.named_path_ = std::move(path);
    return spool;
}

} // namespace caravell::platform
