// Which Host headers reach the sharing server legitimately, so a web page on a name rebound to
// this machine (DNS rebinding) is refused before it can read or change anything; and which
// Origin may change the store.
#pragma once

#include "http/server/answer.hpp"
#include "http/server/request.hpp"
#include "sharing/guard/machine_names.hpp"

#include <optional>
#include <string_view>

namespace caravell::sharing {

/// True when the Host header `host` (its port, if any, ignored) names this server in a way a
/// user really reaches it: an IPv4 literal, a bracketed IPv6 literal, "localhost", one of the
/// machine's own names (`machine`: its host name alone or followed by a domain this machine is
/// part of, as in "mypc", "mypc.local", "mypc.fritz.box"), or `bind_host` when that is a name.
/// Any other name, a longer one that merely starts with the machine's ("mypc.evil.test"), is
/// refused: a web page on a name of its own, rebound to this machine, sends exactly that.
/// Names compare without regard to ASCII case, with a trailing dot ignored. A request without
/// Host (no browser sends one) passes; an empty or malformed one does not.
bool is_acceptable_host(std::optional<std::string_view> host, const MachineNames& machine,
                        std::string_view bind_host);

/// True when `request` comes from a page of another site: it carries an Origin that is not
/// "http://" followed by its Host. A browser can send a form or a simple request anywhere
/// without any preflight, so only the sharing page's own origin, or a client that sends no
/// Origin, may change the store.
bool is_cross_origin(const http::Request& request);

/// True when a browser marks `request` as made for a page of another site
/// ("Sec-Fetch-Site: cross-site"): a plain GET needs no Origin, and any page may make the
/// browser send one without asking.
bool is_cross_site_fetch(const http::Request& request);

/// True when `request` was sent from this machine itself: its peer is a loopback address or an
/// address of one of this machine's interfaces (the machine reaching itself by its LAN address).
/// Together with `is_acceptable_host`, which every request passes first, this is the only
/// trust the server gives for coming from this machine, never a DNS name alone.
bool is_from_this_machine(const http::Request& request);

/// The answer to a cross-origin request that would change the store: 403 with the JSON
/// failure "Cross-origin request refused".
http::Answer cross_origin_refusal();

} // namespace caravell::sharing
