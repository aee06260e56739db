// machine_host_name on POSIX: gethostname(2).
#include "platform/host_name.hpp"

#include <array>
#include <unistd.h>

namespace caravell::platform {

// Gives the machine's name up to its first dot, so "box.lan" becomes "box"; empty when the system
// call fails.
std::string machine_host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    std::string text(name.data());
    return text.substr(0, text.find('.'));
}

} // namespace caravell::platform
