// interface_addresses on Windows: GetAdaptersAddresses.
#include "platform/interface_addresses.hpp"

#include "platform/detail/network_adapters.hpp"
#include "platform/detail/socket_address.hpp"

namespace caravell::platform {
namespace {

// Gathers the unicast IP addresses of the adapters that are up. The adapter list is fetched once,
// then walked as nested linked lists: adapters outside, the addresses of each one inside.
constexpr ULONG adapter_flags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

} // namespace

std::vector<boost::asio::ip::address> interface_addresses() {
    const auto adapters = detail::network_adapters(adapter_flags);
    std::vector<boost::asio::ip::address> addresses;
    // An empty vector's data() need not be null, so the walk must not start from it.
    if (adapters.empty()) {
        return addresses;
    }
    for (const auto* adapter = adapters.data(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) {
            continue;
        }
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            // An entry that yields no IP address is left out.
            if (const auto address = detail::ip_address_of(
                    unicast->Address.lpSockaddr,
                    static_cast<std::size_t>(unicast->Address.iSockaddrLength))) {
                addresses.push_back(*address);
            }
        }
    }
    return addresses;
}

} // namespace caravell::platform
