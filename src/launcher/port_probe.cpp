// find_available_port: resolve, bind and listen, then let go at once.
#include "launcher/port_probe.hpp"

#include "http/server/beast_names.hpp"
#include "http/server/listener.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>

namespace caravell::launcher {
namespace {

using tcp = asio::ip::tcp;

/// Backlog of the probing listener; it never accepts anything.
constexpr int probe_backlog = 128;

bool can_listen(asio::io_context& io, std::string_view host, std::uint32_t port) {
    tcp::resolver resolver(io);
    boost::system::error_code ec;
    const auto results = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
        return false;
    }
    for (const auto& entry : results) {
        tcp::acceptor probe(io);
        // Opened as the real listeners are, so a port held only by closed connections counts
        // as free, as it is for them.
        if (!http::open_listener(probe, entry.endpoint(), probe_backlog)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::uint16_t find_available_port(std::uint16_t start, std::string_view host,
                                  std::uint16_t attempts) {
    asio::io_context io;
    for (std::uint32_t i = 0; i < attempts; ++i) {
        const std::uint32_t port = start + i;
        if (port > 65535) {
            break;
        }
        if (can_listen(io, host, port)) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return start;
}

asio::awaitable<void> wait_until_port_free(std::string host, std::uint16_t port) {
    constexpr auto probe_interval = std::chrono::milliseconds(10);
    asio::io_context io;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + port_release_wait;
    while (!can_listen(io, host, port) && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(probe_interval);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace caravell::launcher
