// Which Host headers reach the sharing server legitimately, so a web page on a name rebound to
// this machine (DNS rebinding) is refused before it can read or change anything.
#pragma once

#include <optional>
#include <string_view>

namespace caravell::sharing {

/// True when the Host header `host` (its port, if any, ignored) names this server in a way a
/// user really reaches it: an IPv4 literal, a bracketed IPv6 literal, "localhost", the
/// machine's own name `machine_name` alone or as the first label of a longer name ("mypc",
/// "mypc.local", "mypc.fritz.box"), or `bind_host` when that is a name. Names compare without
/// regard to ASCII case, with a trailing dot ignored. A request without Host (no browser sends
/// one) passes; an empty or malformed one does not.
bool is_acceptable_host(std::optional<std::string_view> host, std::string_view machine_name,
                        std::string_view bind_host);

} // namespace caravell::sharing
