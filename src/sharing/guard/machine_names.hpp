// The names this machine goes by on the networks it is part of: the only names, besides
// addresses and "localhost", by which a request may say it is meant for this server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caravell::sharing {

struct MachineNames {
    /// The machine's host name, without a domain; empty when the system does not tell.
    std::string host_name;
    /// Domains that may follow the host name: the ones of local networks ("local" of
    /// multicast DNS, "home.arpa", "localdomain") and the DNS search domains the system is
    /// configured with. Without dots at either end.
    std::vector<std::string> domains;

    /// True when `name` is the host name alone or followed by "." and one of `domains`,
    /// compared without regard to ASCII case; a trailing dot is the caller's to remove.
    bool names_this_machine(std::string_view name) const noexcept;
};

/// This machine's names as the system tells them now. The environment variable
/// CARAVELL_TEST_RESOLV_CONF, when set, names a file in resolv.conf's form whose search domains
/// stand in for the system's own, on every system (a seam for tests).
MachineNames this_machines_names();

} // namespace caravell::sharing
