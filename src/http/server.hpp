// An HTTP/1.1 server: listeners on every address a host resolves to, one coroutine per
// connection, keep-alive, timeouts, streamed bodies, and a stop that really ends it all.
#pragma once

#include "http/router.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace caravell::http {

struct ServerLimits {
    /// Time a client has to send a complete request head; an idle keep-alive connection is
    /// closed after the same time.
    std::chrono::seconds header_timeout{30};
    /// Longest pause allowed while a body is being received or an answer sent.
    std::chrono::seconds transfer_idle_timeout{60};
    /// A body must bring at least this many bytes per second on average over each
    /// `body_rate_window` spent waiting for it, or its reading ends with a time-out error; a
    /// body that stops altogether meets `transfer_idle_timeout` first. 0 sets no floor. The
    /// default lets a poor mobile link (20 KB/s) through ten times over, while a client holding
    /// a connection open with a trickle is cut within a minute.
    std::uint64_t min_body_bytes_per_second = 2048;
    std::chrono::seconds body_rate_window{30};
    /// Most connections open at once; one accepted beyond it is closed at once, unread. 0 sets
    /// no cap.
    std::size_t max_connections = 0;
    /// Called with the number of connections refused so far by this server, after each
    /// refusal, on one of the server's threads; it must not block. May be empty.
    std::function<void(std::uint64_t refused_so_far)> on_connection_refused;
    int listen_backlog = 1024;
};

namespace detail {
struct ServerState;
}

/// A handle to one server. Copies share the server; it lives while a handle, a listener or a
/// connection of it remains.
class Server {
public:
    /// A server whose connections run on `executor` (each on a strand of its own) and whose
    /// requests are answered by `handler`.
    Server(asio::any_io_executor executor, Handler handler, ServerLimits limits = {});

    /// Binds a listener to every address that `host` resolves to (with SO_REUSEADDR, so a
    /// port held only by closed connections can be taken again). Succeeds when at least one
    /// address is bound; otherwise gives the error of the last attempt. Blocks while the name
    /// is resolved.
    boost::system::error_code listen(std::string_view host, std::string_view port);

    /// The addresses actually bound (the ports chosen by the system when 0 was asked for).
    std::vector<asio::ip::tcp::endpoint> local_endpoints() const;

    /// Starts accepting connections on every bound listener.
    void start();

    /// Closes the listeners and every open connection, transfers in progress included.
    /// Safe to call from any thread and more than once; does not wait.
    void stop();

private:
    std::shared_ptr<detail::ServerState> state_;
};

} // namespace caravell::http
