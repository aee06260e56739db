// An HTTP/1.1 server: listeners on every address a host resolves to, one coroutine per
// connection, keep-alive, timeouts, streamed bodies, and a stop that really ends it all.
#pragma once

#include "http/server/router.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace caravell::http {

/// One connection closed at once, unread, for want of room.
struct ConnectionRefusal {
    /// Connections refused so far by this server for the same reason.
    std::uint64_t refused_so_far = 0;
    /// The client refused for holding its share of the connections already; nothing when the
    /// server as a whole held as many as it may.
    std::optional<asio::ip::address> client;
};

/// The client a connection counts against: its address, an IPv4 one mapped into IPv6 as the
/// IPv4 address it is, and an IPv6 one by its /64 network, since one device may hold any
/// number of addresses in it.
asio::ip::address client_of(const asio::ip::address& address);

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
    /// Most connections one client (see `client_of`) may hold at once, so that a client who
    /// keeps its connections busy (slow bodies just above the floor) cannot take every one;
    /// one beyond it is closed at once, unread. 0 sets no limit.
    std::size_t max_connections_per_client = 0;
    /// Called after each refusal, on one of the server's threads; it must not block. May be
    /// empty.
    std::function<void(const ConnectionRefusal&)> on_connection_refused;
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

    /// Binds a listener to every address that `host` resolves to, each opened by
    /// `open_listener`. Succeeds when at least one address is bound; otherwise gives the error
    /// of the last attempt. Blocks while the name is resolved.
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
