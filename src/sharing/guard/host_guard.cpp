// The Host and Origin tests of the sharing server.
#include "sharing/guard/host_guard.hpp"

#include "http/fields/host_header.hpp"
#include "json/writer.hpp"
#include "platform/interface_addresses.hpp"
#include "sharing/wording.hpp"
#include "text/ascii.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace caravell::sharing {
namespace {

/// Four decimal numbers up to 255 without leading zeros, as POSIX inet_pton reads an IPv4
/// address; Windows' parser also takes "127.1", "0x7f.0.0.1" and octal parts.
bool is_dotted_quad(std::string_view host) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (!host.starts_with('.')) {
                return false;
            }
            host.remove_prefix(1);
        }
        const auto digits = std::min(host.find_first_not_of("0123456789"), host.size());
        // Three digits at most keep the value below at 999 or less, so it cannot overflow. A lone
        // "0" passes, "01" does not.
        if (digits == 0 || digits > 3 || (digits > 1 && host.front() == '0')) {
            return false;
        }
        int value = 0;
        for (const char c : host.substr(0, digits)) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        host.remove_prefix(digits);
    }
    return host.empty();
}

// IPv6 counts only in brackets: a bare "::1" goes to the IPv4 test and fails there.
bool is_ip_literal(std::string_view host) {
    boost::system::error_code ec;
    if (host.starts_with('[') && host.ends_with(']')) {
        boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
        return !ec;
    }
    return is_dotted_quad(host);
}

std::string_view without_trailing_dot(std::string_view name) {
    return name.ends_with('.') ? name.substr(0, name.size() - 1) : name;
}

} // namespace

bool is_acceptable_host(std::optional<std::string_view> host, const MachineNames& machine,
                        std::string_view bind_host) {
    if (!host) {
        return true;
    }
    const auto authority = http::split_authority(*host);
    if (!authority || authority->host.empty()) {
        return false;
    }
    if (is_ip_literal(authority->host)) {
        return true;
    }
    const auto name = without_trailing_dot(authority->host);
    // A host of "." has nothing left once its dot is removed.
    if (name.empty()) {
        return false;
    }
    if (http::is_localhost_name(authority->host)) {
        return true;
    }
    if (machine.names_this_machine(name)) {
        return true;
    }
    const auto bound = without_trailing_dot(bind_host);
    return !bound.empty() && !is_ip_literal(bound) && text::iequals(name, bound);
}

bool is_cross_origin(const http::Request& request) {
    const auto origin = request.header("Origin");
    if (!origin) {
        return false;
    }
    const auto host = request.header("Host");
    const auto authority = http::http_origin_authority(*origin);
    // The port takes part in the comparison: authority "localhost:9090" against Host
    // "localhost:8080" is cross-origin. An Origin with no Host beside it, or one that yields no
    // authority, counts as cross-origin too.
    return !host || !authority || !text::iequals(*authority, *host);
}

bool is_cross_site_fetch(const http::Request& request) {
    const auto site = request.header("Sec-Fetch-Site");
    // Without the header the result is false, so clients that do not send it are not held back by
    // this test.
    return site && text::iequals(*site, "cross-site");
}

bool is_from_this_machine(const http::Request& request) {
    auto peer = request.client_address();
    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
        peer = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    }
    if (peer.is_loopback()) {
        return true;
    }
    const auto own = platform::interface_addresses();
    return std::find(own.begin(), own.end(), peer) != own.end();
}

http::Answer cross_origin_refusal() {
    auto refused = http::json_answer(json::failure_object(wording::cross_origin_refused));
    refused.status = 403;
    return refused;
}

} // namespace caravell::sharing
