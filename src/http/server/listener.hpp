// Opening a listening socket the way every listener of this program is opened.
#pragma once

#include "http/server/beast_names.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace caravell::http {

/// Opens `acceptor` on `endpoint` and listens with `backlog`: the port claimed for this process
/// alone (see `platform::claim_port_exclusively`; a port held only by closed connections can
/// be taken again), and an IPv6 listener for IPv6 alone, so that "::" and "0.0.0.0" can be
/// bound side by side. Gives the first error; the acceptor is then left to be closed.
boost::system::error_code open_listener(asio::ip::tcp::acceptor& acceptor,
                                        const asio::ip::tcp::endpoint& endpoint, int backlog);

} // namespace caravell::http
