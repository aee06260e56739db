// The listener and the connection loop: request heads with a deadline, bodies pulled by the
// handlers, answers written whole or streamed from files, and a stop that closes everything.
#include "http/server/server.hpp"

#include "async/run_on.hpp"
#include "http/bodies/body_rate.hpp"
#include "http/server/listener.hpp"
#include "http/server/response_head.hpp"
#include "platform/listener.hpp"
#include "platform/send_file.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace caravell::http {
namespace {

using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

/// Largest piece handed to one sendfile call; the worker turns to its other connections
/// between pieces, so one fast transfer cannot monopolise it.
constexpr std::size_t file_chunk_bytes = 1024 * 1024;
/// How much of an unread request body is drained before the connection is closed, so the
/// client sees the answer instead of a reset.
constexpr std::size_t linger_drain_bytes = 1024 * 1024;
constexpr auto linger_time = 2s;
/// Read-buffer size while a body arrives; an idle connection gives the room back.
constexpr std::size_t body_read_buffer_bytes = 128 * 1024;
constexpr std::size_t idle_read_buffer_bytes = 16 * 1024;
/// How often the idle deadline moves while a body keeps arriving.
constexpr auto deadline_refresh = 1s;

struct Connection {
    Connection(tcp::socket socket, asio::ip::address peer)
        : stream(std::move(socket)), address(peer), client(client_of(peer)) {}
    beast::tcp_stream stream;
    /// The peer's own address, and the client it counts against.
    asio::ip::address address;
    asio::ip::address client;
    std::list<std::weak_ptr<Connection>>::iterator registration;
};

/// Pulls the body into the handler's buffer. A body of known length goes through Beast's
/// parser only while the bytes read with the head last; after that it is read from the socket
/// straight into the handler's buffer, without the parser's copy and its 64 KiB reads. A body
/// that arrives slower than the limits' floor ends with a time-out error.
class ConnectionBodyReader final : public BodyReader {
public:
    ConnectionBodyReader(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                         bhttp::request_parser<bhttp::buffer_body>& parser,
                         const ServerLimits& limits)
        : stream_(stream), buffer_(buffer), parser_(parser),
          idle_timeout_(limits.transfer_idle_timeout),
          rate_floor_(limits.min_body_bytes_per_second, limits.body_rate_window) {
        const auto& head = parser.get();
        const auto expect = head[bhttp::field::expect];
        continue_pending_ = head.version() >= 11 && beast::iequals(expect, "100-continue");
    }

    asio::awaitable<BodyRead> read_some(std::span<char> out) override {
        if (done() || out.empty()) {
            co_return BodyRead{};
        }
        const auto started = std::chrono::steady_clock::now();
        if (continue_pending_) {
            // The client waits for this before it sends a large body.
            continue_pending_ = false;
            static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(idle_timeout_);
            auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(interim), use_tuple);
            if (ec) {
                co_return BodyRead{ec, 0};
            }
        }
        if (!direct_remaining_ && buffer_.size() == 0 && !parser_.chunked()) {
            if (const auto remaining = parser_.content_length_remaining()) {
                direct_remaining_ = *remaining;
            }
        }
        auto read = direct_remaining_ ? co_await read_direct(out) : co_await read_parsed(out);
        // A trickle would hold the connection, and its descriptor, for as long as the client
        // likes; a body that has just ended is let through.
        if (!read.error && !done() &&
            !rate_floor_.note(read.size, std::chrono::steady_clock::now() - started)) {
            read = BodyRead{beast::error::timeout, 0};
        }
        if (read.error || done()) {
            stream_.expires_never();
        }
        co_return read;
    }

    bool done() const override {
        return direct_remaining_ ? *direct_remaining_ == 0 : parser_.is_done();
    }

private:
    // Each re-arm of the deadline is a system call; once a second is plenty.
    void refresh_deadline() {
        const auto now = std::chrono::steady_clock::now();
        if (now - deadline_set_ >= deadline_refresh) {
            stream_.expires_after(idle_timeout_);
            deadline_set_ = now;
        }
    }

    asio::awaitable<BodyRead> read_direct(std::span<char> out) {
        refresh_deadline();
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), *direct_remaining_));
        auto [ec, n] =
            co_await stream_.async_read_some(asio::buffer(out.data(), wanted), use_tuple);
        if (ec == asio::error::eof) {
            ec = bhttp::error::partial_message; // what the parser says of a body cut short
        }
        *direct_remaining_ -= n;
        co_return BodyRead{ec, ec ? 0 : n};
    }

    asio::awaitable<BodyRead> read_parsed(std::span<char> out) {
        // Beast reads only as much as the buffer can take: give it room for large pieces.
        buffer_.reserve(body_read_buffer_bytes);
        for (;;) {
            auto& body = parser_.get().body();
            body.data = out.data();
            body.size = out.size();
            refresh_deadline();
            auto [ec, n] = co_await bhttp::async_read_some(stream_, buffer_, parser_, use_tuple);
            if (ec == bhttp::error::need_buffer) {
                ec = {};
            }
            if (ec) {
                co_return BodyRead{ec, 0};
            }
            const std::size_t received = out.size() - parser_.get().body().size;
            if (received > 0 || parser_.is_done()) {
                co_return BodyRead{{}, received};
            }
        }
    }

    beast::tcp_stream& stream_;
    beast::flat_buffer& buffer_;
    bhttp::request_parser<bhttp::buffer_body>& parser_;
    std::chrono::seconds idle_timeout_;
    BodyRateFloor rate_floor_;
    std::chrono::steady_clock::time_point deadline_set_{};
    /// Body bytes still to come once they are read past the parser.
    std::optional<std::uint64_t> direct_remaining_;
    bool continue_pending_ = false;
};

asio::awaitable<bool> wait_writable(tcp::socket& socket, std::chrono::seconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(socket.get_executor(), timeout);
    auto outcome = co_await (socket.async_wait(tcp::socket::wait_write, use_tuple) ||
                             timer.async_wait(use_tuple));
    if (outcome.index() != 0) {
        co_return false;
    }
    auto [ec] = std::get<0>(outcome);
    co_return !ec;
}

/// Calls `send_some(sent_so_far)` until `total` bytes are out, waiting while the socket's
/// buffer is full and letting other work run between steps; false on an error, a stall
/// longer than the idle timeout, or a short file.
template <class SendSome>
asio::awaitable<bool> send_all(tcp::socket& socket, std::uint64_t total,
                               std::chrono::seconds idle_timeout, SendSome send_some) {
    std::uint64_t done = 0;
    while (done < total) {
        const auto result = send_some(done);
        if (result.sent > 0) {
            done += result.sent;
            if (done < total) {
                co_await asio::post(socket.get_executor(), use_tuple);
            }
            continue;
        }
        if (!result.would_block || !co_await wait_writable(socket, idle_timeout)) {
            co_return false;
        }
    }
    co_return true;
}

/// Sends the head and then the file range with sendfile, in steps.
asio::awaitable<bool> send_file_answer(tcp::socket& socket, std::string_view head,
                                       const FileBody& body, std::chrono::seconds idle_timeout) {
    if (!socket.native_non_blocking()) {
        boost::system::error_code ec;
        socket.native_non_blocking(true, ec);
        if (ec) {
            co_return false;
        }
    }
    const platform::NativeSocket descriptor = socket.native_handle();
    const bool head_sent = co_await send_all(socket, head.size(), idle_timeout, [&](auto done) {
        return platform::send_some_before_file(descriptor, head.substr(done));
    });
    if (!head_sent) {
        co_return false;
    }
    co_return co_await send_all(socket, body.length, idle_timeout, [&](std::uint64_t done) {
        const auto count = std::min<std::uint64_t>(body.length - done, file_chunk_bytes);
        return platform::send_file_some(descriptor, body.file, body.offset + done,
                                        static_cast<std::size_t>(count));
    });
}

/// The next piece of `body`, made where the body says.
asio::awaitable<std::optional<std::span<const char>>> next_piece(BodyStream& body) {
    if (const auto executor = body.executor()) {
        co_return co_await async::run_on(*executor, [&body] { return body.next(); });
    }
    co_return body.next();
}

/// Sends a streamed body as chunks (HTTP/1.1) or as it comes (HTTP/1.0, which ends the body by
/// closing), after the head; false when it could not be sent whole.
asio::awaitable<bool> send_streamed_body(beast::tcp_stream& stream, BodyStream& body, bool chunked,
                                         std::chrono::seconds idle_timeout) {
    for (;;) {
        const auto piece = co_await next_piece(body);
        if (!piece) {
            co_return false;
        }
        if (piece->empty()) {
            break;
        }
        char size_line[24];
        auto end =
            std::to_chars(size_line, size_line + sizeof size_line - 2, piece->size(), 16).ptr;
        *end++ = '\r';
        *end++ = '\n';
        const auto size_length = chunked ? static_cast<std::size_t>(end - size_line) : 0;
        const std::array pieces{asio::const_buffer(size_line, size_length), asio::buffer(*piece),
                                asio::buffer("\r\n", chunked ? 2 : 0)};
        stream.expires_after(idle_timeout);
        auto [ec, n] = co_await asio::async_write(stream, pieces, use_tuple);
        stream.expires_never();
        if (ec) {
            co_return false;
        }
    }
    if (!chunked) {
        co_return true;
    }
    stream.expires_after(idle_timeout);
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer("0\r\n\r\n", 5), use_tuple);
    stream.expires_never();
    co_return !ec;
}

/// Writes a head whose body is streamed, then the body unless `send_body` is false.
asio::awaitable<bool> write_streamed_answer(beast::tcp_stream& stream, Answer& answer,
                                            unsigned version, bool keep_alive, bool send_body,
                                            std::chrono::seconds idle_timeout) {
    const bool chunked = version != 10;
    if (chunked) {
        answer.add_header("Transfer-Encoding", "chunked");
    }
    const std::string head = response_head(answer, version, keep_alive, std::nullopt);
    stream.expires_after(idle_timeout);
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), use_tuple);
    stream.expires_never();
    if (ec) {
        co_return false;
    }
    co_return !send_body ||
        co_await send_streamed_body(stream, *answer.stream, chunked, idle_timeout);
}

/// Writes the answer; false when the connection can no longer be used.
asio::awaitable<bool> write_answer(beast::tcp_stream& stream, Answer& answer, unsigned version,
                                   bool keep_alive, bool head_only,
                                   std::chrono::seconds idle_timeout) {
    const std::uint64_t length = answer.file ? answer.file->length : answer.body.size();
    const bool has_length = announces_length(answer.status);
    const bool send_body = !head_only && !answer.omit_body && has_length;
    if (answer.stream) {
        co_return co_await write_streamed_answer(stream, answer, version, keep_alive, send_body,
                                                 idle_timeout);
    }
    const std::string head = response_head(answer, version, keep_alive,
                                           has_length ? std::optional(length) : std::nullopt);
    if (send_body && answer.file) {
        co_return co_await send_file_answer(stream.socket(), head, *answer.file, idle_timeout);
    }
    const std::array pieces{asio::buffer(head),
                            asio::buffer(send_body ? std::string_view(answer.body) : "")};
    stream.expires_after(idle_timeout);
    auto [ec, n] = co_await asio::async_write(stream, pieces, use_tuple);
    stream.expires_never();
    co_return !ec;
}

asio::awaitable<void> answer_malformed(beast::tcp_stream& stream, boost::system::error_code ec) {
    const std::string_view text =
        ec == bhttp::error::header_limit
            ? "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n"
            : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    stream.expires_after(5s);
    co_await asio::async_write(stream, asio::buffer(text), use_tuple);
}

bool is_malformed_request(boost::system::error_code ec) {
    const boost::system::error_code parse_error = bhttp::error::bad_target;
    return ec.category() == parse_error.category() && ec != bhttp::error::end_of_stream &&
           ec != bhttp::error::partial_message;
}

/// Reads and drops what the client still sends, for a moment, after the last answer.
asio::awaitable<void> linger(beast::tcp_stream& stream) {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> sink{};
    std::size_t drained = 0;
    stream.expires_after(linger_time);
    while (drained < linger_drain_bytes) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
        if (ec) {
            break;
        }
        drained += n;
    }
}

} // namespace

asio::ip::address client_of(const asio::ip::address& address) {
    if (!address.is_v6()) {
        return address;
    }
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
    }
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes);
}

namespace detail {

struct ServerState : std::enable_shared_from_this<ServerState> {
    asio::any_io_executor executor;
    Handler handler;
    ServerLimits limits;
    std::vector<std::shared_ptr<tcp::acceptor>> acceptors;

    std::mutex mutex;
    bool stopped = false;                                          // guarded by mutex
    std::list<std::weak_ptr<Connection>> connections;              // guarded by mutex
    std::unordered_map<asio::ip::address, std::size_t> per_client; // guarded by mutex
    std::atomic<std::uint64_t> refused_for_cap{0};
    std::atomic<std::uint64_t> refused_for_share{0};

    enum class Admission { served, server_full, client_full, stopped };

    Admission track(const std::shared_ptr<Connection>& connection) {
        const std::lock_guard lock(mutex);
        if (stopped) {
            return Admission::stopped;
        }
        if (limits.max_connections != 0 && connections.size() >= limits.max_connections) {
            return Admission::server_full;
        }
        auto& held = per_client[connection->client];
        if (limits.max_connections_per_client != 0 && held >= limits.max_connections_per_client) {
            return Admission::client_full;
        }
        ++held;
        connection->registration = connections.insert(connections.end(), connection);
        return Admission::served;
    }

    void refuse(Connection& connection, Admission why) {
        // Closed unread, so that it holds its descriptor no longer than this moment.
        connection.stream.close();
        ConnectionRefusal refusal;
        if (why == Admission::client_full) {
            refusal.refused_so_far = refused_for_share.fetch_add(1) + 1;
            refusal.client = connection.client;
        } else {
            refusal.refused_so_far = refused_for_cap.fetch_add(1) + 1;
        }
        if (limits.on_connection_refused) {
            limits.on_connection_refused(refusal);
        }
    }

    void untrack(Connection& connection) {
        const std::lock_guard lock(mutex);
        connections.erase(connection.registration);
        if (const auto found = per_client.find(connection.client);
            found != per_client.end() && --found->second == 0) {
            per_client.erase(found);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<Connection> connection) {
        auto self = shared_from_this();
        auto& stream = connection->stream;
        beast::flat_buffer buffer;
        bool unread_body = false;
        for (;;) {
            bhttp::request_parser<bhttp::buffer_body> parser;
            // Bodies are pulled by the handlers, which bound what they keep.
            parser.body_limit(boost::none);
            stream.expires_after(limits.header_timeout);
            auto [read_ec, n] =
                co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
            stream.expires_never();
            if (read_ec) {
                if (is_malformed_request(read_ec)) {
                    co_await answer_malformed(stream, read_ec);
                }
                break;
            }
            ConnectionBodyReader body(stream, buffer, parser, limits);
            Request request(parser.get().base(), body, connection->address);
            Answer answer = co_await handler(request);
            const auto& head = parser.get();
            unread_body = !body.done();
            // An HTTP/1.0 client learns where a streamed body ends only from the close.
            const bool ends_by_closing = answer.stream && head.version() == 10;
            const bool keep_alive =
                head.keep_alive() && !unread_body && !answer.close_connection && !ends_by_closing;
            const bool written = co_await write_answer(stream, answer, head.version(), keep_alive,
                                                       head.method() == bhttp::verb::head,
                                                       limits.transfer_idle_timeout);
            if (!written || !keep_alive) {
                break;
            }
            if (buffer.capacity() > idle_read_buffer_bytes) {
                buffer.shrink_to_fit();
            }
        }
        if (unread_body && stream.socket().is_open()) {
            co_await linger(stream);
        }
        stream.close(); // a shutdown first would only cost a call: close sends the FIN
        untrack(*connection);
    }

    asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor) {
        auto self = shared_from_this();
        for (;;) {
            auto [ec, socket] =
                co_await acceptor->async_accept(asio::make_strand(executor), use_tuple);
            if (!acceptor->is_open() || ec == asio::error::operation_aborted) {
                co_return;
            }
            if (ec) {
                // Out of descriptors or a connection reset before accept: pause, do not spin.
                asio::steady_timer pause(acceptor->get_executor(), 50ms);
                co_await pause.async_wait(use_tuple);
                continue;
            }
            boost::system::error_code gone;
            const auto peer = socket.remote_endpoint(gone);
            if (gone) {
                continue; // reset before it could be looked at
            }
            auto connection = std::make_shared<Connection>(std::move(socket), peer.address());
            const auto admission = track(connection);
            if (admission == Admission::stopped) {
                continue;
            }
            if (admission != Admission::served) {
                refuse(*connection, admission);
                continue;
            }
            boost::system::error_code ignored;
            connection->stream.socket().set_option(tcp::no_delay(true), ignored);
            asio::co_spawn(connection->stream.get_executor(), serve(connection), asio::detached);
        }
    }
};

} // namespace detail

Server::Server(asio::any_io_executor executor, Handler handler, ServerLimits limits)
    : state_(std::make_shared<detail::ServerState>()) {
    state_->executor = std::move(executor);
    state_->handler = std::move(handler);
    state_->limits = limits;
}

boost::system::error_code Server::listen(std::string_view host, std::string_view port) {
    tcp::resolver resolver(state_->executor);
    boost::system::error_code ec;
    const auto results = resolver.resolve(host, port, ec);
    if (ec) {
        return ec;
    }
    boost::system::error_code last = asio::error::host_not_found;
    for (const auto& entry : results) {
        auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(state_->executor));
        if (const auto failed =
                open_listener(*acceptor, entry.endpoint(), state_->limits.listen_backlog)) {
            last = failed;
            continue;
        }
        state_->acceptors.push_back(std::move(acceptor));
    }
    return state_->acceptors.empty() ? last : boost::system::error_code{};
}

std::vector<asio::ip::tcp::endpoint> Server::local_endpoints() const {
    std::vector<tcp::endpoint> endpoints;
    for (const auto& acceptor : state_->acceptors) {
        boost::system::error_code ec;
        const auto endpoint = acceptor->local_endpoint(ec);
        if (!ec) {
            endpoints.push_back(endpoint);
        }
    }
    return endpoints;
}

void Server::start() {
    for (const auto& acceptor : state_->acceptors) {
        asio::co_spawn(acceptor->get_executor(), state_->accept_loop(acceptor), asio::detached);
    }
}

void Server::stop() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopped) {
            return;
        }
        state_->stopped = true;
        for (const auto& weak : state_->connections) {
            if (auto connection = weak.lock()) {
                open.push_back(std::move(connection));
            }
        }
    }
    for (const auto& acceptor : state_->acceptors) {
        // The port must be free when stop returns, so that a start right after lands on it.
        platform::stop_listening(acceptor->native_handle());
        asio::post(acceptor->get_executor(), [acceptor] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    }
    for (const auto& connection : open) {
        asio::post(connection->stream.get_executor(), [connection] {
            boost::system::error_code ignored;
            connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            connection->stream.close();
        });
    }
}

} // namespace caravell::http
