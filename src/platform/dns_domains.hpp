// The DNS domains this machine looks names up in: the suffixes its own name goes by on the
// networks it is part of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caravell::platform {

/// The domains the system is configured to search names in, as the system keeps them: the
/// "search" and "domain" lines of /etc/resolv.conf on POSIX systems; on Windows the primary DNS
/// suffix and each network connection's own suffixes. Empty when the system does not tell.
std::vector<std::string> dns_search_domains();

/// Every domain named on the "search" and "domain" lines of the resolv.conf text `text`, in
/// their order; comments (from "#" or ";") and other lines are passed over.
std::vector<std::string> resolv_conf_domains(std::string_view text);

} // namespace caravell::platform
