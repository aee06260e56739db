// dns_search_domains on Windows: the computer's primary DNS suffix, and the suffixes of each
// network connection that is up (its own and its search list).
#include "platform/dns_domains.hpp"

#include "platform/detail/network_adapters.hpp"
#include "platform/detail/windows_io.hpp"

namespace caravell::platform {
namespace {

constexpr ULONG adapter_flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST |
                                GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

} // namespace

std::vector<std::string> dns_search_domains() {
    std::vector<std::string> domains;
    if (auto primary = detail::computer_name(ComputerNameDnsDomain); !primary.empty()) {
        domains.push_back(std::move(primary));
    }
    const auto adapters = detail::network_adapters(adapter_flags);
    if (adapters.empty()) {
        return domains;
    }
    for (const auto* adapter = adapters.data(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) {
            continue;
        }
        if (adapter->DnsSuffix != nullptr && *adapter->DnsSuffix != L'\0') {
            domains.push_back(detail::utf8_from_wide(adapter->DnsSuffix));
        }
        for (const auto* suffix = adapter->FirstDnsSuffix; suffix != nullptr;
             suffix = suffix->Next) {
            domains.push_back(detail::utf8_from_wide(suffix->String));
        }
    }
    return domains;
}

} // namespace caravell::platform
