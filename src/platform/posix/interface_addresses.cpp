// interface_addresses on POSIX: getifaddrs(3).
#include "platform/interface_addresses.hpp"

#include "platform/detail/socket_address.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace caravell::platform {
namespace {

// Collects the IP addresses of the interfaces that are up, in the order the system lists them; a
// failed query gives an empty list. The entries carry no length, so one is derived from the
// address family before the conversion.
std::size_t socket_address_length(const sockaddr* address) {
    if (address == nullptr) {
        return 0;
    }
    return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

} // namespace

std::vector<boost::asio::ip::address> interface_addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<boost::asio::ip::address> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        // An entry may have no address at all (length 0) or one that is not IP; both are passed
        // over.
        if (const auto address =
                detail::ip_address_of(entry->ifa_addr, socket_address_length(entry->ifa_addr))) {
            addresses.push_back(*address);
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

} // namespace caravell::platform
