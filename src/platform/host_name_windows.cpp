// machine_host_name on Windows: the DNS host name of the computer (without its domain).
#include "platform/detail/windows_io.hpp"
#include "platform/host_name.hpp"

namespace caravell::platform {

std::string machine_host_name() {
    DWORD length = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
    std::wstring name(length, L'\0');
    if (length == 0 || !::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) {
        return {};
    }
    name.resize(length);
    return detail::utf8_from_wide(name);
}

} // namespace caravell::platform
