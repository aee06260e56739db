// dns_search_domains on POSIX: the resolver's configuration file.
#include "platform/dns_domains.hpp"

#include "platform/whole_file.hpp"

namespace caravell::platform {

std::vector<std::string> dns_search_domains() {
    return resolv_conf_domains(read_whole_file("/etc/resolv.conf").value_or(""));
}

} // namespace caravell::platform
