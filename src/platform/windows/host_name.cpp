// machine_host_name on Windows: the DNS host name of the computer (without its domain).
#include "platform/host_name.hpp"

#include "platform/detail/windows_io.hpp"

namespace caravell::platform {

std::string machine_host_name() {
    return detail::computer_name(ComputerNameDnsHostname);
}

} // namespace caravell::platform
