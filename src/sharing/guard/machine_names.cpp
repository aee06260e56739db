// This machine's names: its host name and the domains it may be reached under.
#include "sharing/guard/machine_names.hpp"

#include "platform/dns_domains.hpp"
#include "platform/host_name.hpp"
#include "platform/path_text.hpp"
#include "platform/whole_file.hpp"
#include "store/naming.hpp"
#include "text/ascii.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace caravell::sharing {
namespace {

/// Suffixes a home or office network gives its machines without any configuration here:
/// multicast DNS, the special-use home domain and the usual default of DHCP servers.
constexpr std::array<std::string_view, 3> local_network_domains = {"local", "home.arpa",
                                                                   "localdomain"};

std::vector<std::string> configured_domains() {
    // The program never changes its environment, so reading it from any thread is safe.
    const char* seam = std::getenv("CARAVELL_TEST_RESOLV_CONF"); // NOLINT(concurrency-mt-unsafe)
    if (seam == nullptr || *seam == '\0') {
        return platform::dns_search_domains();
    }
    return platform::resolv_conf_domains(
        platform::read_whole_file(platform::path_from_utf8(seam)).value_or(""));
}

} // namespace

bool MachineNames::names_this_machine(std::string_view name) const noexcept {
    if (host_name.empty() || name.size() < host_name.size() ||
        !text::iequals(name.substr(0, host_name.size()), host_name)) {
        return false;
    }
    const auto rest = name.substr(host_name.size());
    if (rest.empty()) {
        return true;
    }
    return rest.front() == '.' &&
           std::any_of(domains.begin(), domains.end(), [&rest](const std::string& domain) {
               return text::iequals(rest.substr(1), domain);
           });
}

MachineNames this_machines_names() {
    MachineNames names{platform::machine_host_name(), {}};
    names.domains.assign(local_network_domains.begin(), local_network_domains.end());
    for (const auto& domain : configured_domains()) {
        const auto bare = text::trim(domain, ".");
        if (!bare.empty()) {
            names.domains.emplace_back(bare);
        }
    }
    return names;
}

} // namespace caravell::sharing
