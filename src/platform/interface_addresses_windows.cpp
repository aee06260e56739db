// interface_addresses on Windows: GetAdaptersAddresses.
#include "platform/detail/socket_address.hpp"
#include "platform/interface_addresses.hpp"

#include <iphlpapi.h>

namespace caravell::platform {
namespace {

/// What the documentation suggests to start with; enough for most machines in one call.
constexpr ULONG first_buffer_bytes = 15 * 1024;
/// Adapters may appear between the call that sizes the buffer and the next one.
constexpr int size_attempts = 3;

constexpr ULONG adapter_flags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

/// The adapters' list, in a buffer of the entries' own type so that they are aligned.
std::vector<IP_ADAPTER_ADDRESSES> adapter_list() {
    ULONG bytes = first_buffer_bytes;
    for (int attempt = 0; attempt < size_attempts; ++attempt) {
        std::vector<IP_ADAPTER_ADDRESSES> buffer(bytes / sizeof(IP_ADAPTER_ADDRESSES) + 1);
        bytes = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
        const auto result =
            ::GetAdaptersAddresses(AF_UNSPEC, adapter_flags, nullptr, buffer.data(), &bytes);
        if (result == ERROR_SUCCESS) {
            return buffer;
        }
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    return {};
}

} // namespace

std::vector<boost::asio::ip::address> interface_addresses() {
    const auto adapters = adapter_list();
    std::vector<boost::asio::ip::address> addresses;
    if (adapters.empty()) {
        return addresses;
    }
    for (const auto* adapter = adapters.data(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) {
            continue;
        }
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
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
