// remove_file on POSIX: unlink(2) frees the name at once, open or not.
#include "platform/remove_file.hpp"

#include <cerrno>
#include <unistd.h>

namespace caravell::platform {

std::error_code remove_file(const std::filesystem::path& path,
                            const std::filesystem::path& /*aside_dir*/) noexcept {
    if (::unlink(path.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

} // namespace caravell::platform
