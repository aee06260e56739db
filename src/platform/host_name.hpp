// The name this machine gives itself on the network.
#pragma once

#include <string>

namespace caravell::platform {

/// The machine's host name as the system reports it (its first label on systems that keep a
/// full name); empty when the system does not tell.
std::string machine_host_name();

} // namespace caravell::platform
