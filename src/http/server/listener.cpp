// open_listener: open, claim the port, IPv6 alone, bind, listen.
#include "http/server/listener.hpp"

#include "platform/listener.hpp"

#include <boost/asio/ip/v6_only.hpp>

namespace caravell::http {

boost::system::error_code open_listener(asio::ip::tcp::acceptor& acceptor,
                                        const asio::ip::tcp::endpoint& endpoint, int backlog) {
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // Every later step runs only while `ec` is clear, so the first error is the one returned.
        // The claim comes before bind, which is when the port is taken.
        ec = platform::claim_port_exclusively(acceptor.native_handle());
    }
    if (!ec && endpoint.address().is_v6()) {
        acceptor.set_option(asio::ip::v6_only(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(backlog, ec);
    }
    return ec;
}

} // namespace caravell::http
