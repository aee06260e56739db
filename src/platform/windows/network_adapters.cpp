// network_adapters: GetAdaptersAddresses, with a buffer grown until the list fits.
#include "platform/detail/network_adapters.hpp"

namespace caravell::platform::detail {
namespace {

/// What the documentation suggests to start with; enough for most machines in one call.
constexpr ULONG first_buffer_bytes = 15 * 1024;
/// Adapters may appear between the call that sizes the buffer and the next one.
constexpr int size_attempts = 3;

} // namespace

std::vector<IP_ADAPTER_ADDRESSES> network_adapters(ULONG flags) {
    ULONG bytes = first_buffer_bytes;
    for (int attempt = 0; attempt < size_attempts; ++attempt) {
        std::vector<IP_ADAPTER_ADDRESSES> buffer(bytes / sizeof(IP_ADAPTER_ADDRESSES) + 1);
        bytes = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
        const auto result =
            ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, buffer.data(), &bytes);
        if (result == ERROR_SUCCESS) {
            return buffer;
        }
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    return {};
}

} // namespace caravell::platform::detail
