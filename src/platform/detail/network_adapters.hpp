// The network adapters Windows lists, for the facilities that read them (Windows only).
#pragma once

// iphlpapi.h needs the socket types of winsock2.h before it.
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

namespace caravell::platform::detail {

/// GetAdaptersAddresses' list for `flags`, in a buffer of the entries' own type so that they
/// are aligned: walk it from the first element through `Next`. Empty when Windows does not
/// tell.
std::vector<IP_ADAPTER_ADDRESSES> network_adapters(ULONG flags);

} // namespace caravell::platform::detail
