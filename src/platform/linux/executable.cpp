// executable_path on Linux: the /proc/self/exe link.
#include "platform/executable.hpp"

#include <system_error>

namespace caravell::platform {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace caravell::platform
