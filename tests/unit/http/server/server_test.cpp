// The server over real loopback sockets: the connection cap, the body-rate floor and streamed
// bodies.
#include "http/server/server.hpp"

#include "http/server/answer.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace caravell::http {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

/// Reads the whole body in pieces of `piece_bytes`, pausing `pause` after each piece, and
/// answers 200 with the byte count, or 400 with the message of the read error.
Handler counting_handler(std::size_t piece_bytes, std::chrono::milliseconds pause) {
    return [piece_bytes, pause](Request& request) -> asio::awaitable<Answer> {
        std::vector<char> piece(piece_bytes);
        std::uint64_t total = 0;
        while (!request.body().done()) {
            const auto read = co_await request.body().read_some(piece);
            if (read.error) {
                co_return text_answer(400, "text/plain", read.error.message());
            }
            total += read.size;
            if (pause > 0ms) {
                asio::steady_timer timer(co_await asio::this_coro::executor, pause);
                co_await timer.async_wait(asio::use_awaitable);
            }
        }
        co_return text_answer(200, "text/plain", std::to_string(total));
    };
}

/// A server on a loopback port chosen by the system, run by a thread of its own.
class RunningServer {
public:
    RunningServer(Handler handler, ServerLimits limits)
        : server_(io_.get_executor(), std::move(handler), std::move(limits)) {
        EXPECT_FALSE(server_.listen("127.0.0.1", "0"));
        port_ = server_.local_endpoints().at(0).port();
        server_.start();
        thread_ = std::jthread([this] { io_.run(); });
    }

    ~RunningServer() {
        server_.stop();
        work_.reset();
        io_.stop();
    }

    std::uint16_t port() const { return port_; }

private:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
        io_.get_executor()};
    Server server_;
    std::uint16_t port_ = 0;
    std::jthread thread_;
};

/// One client connection, with blocking calls and bounded waits.
class Client {
public:
    /// A connection to `port` from the loopback address `from`.
    explicit Client(std::uint16_t port, std::string_view from = "127.0.0.1") {
        socket_.open(tcp::v4());
        socket_.bind({asio::ip::make_address(from), 0});
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    }

    void send(std::string_view text) { asio::write(socket_, asio::buffer(text)); }

    bhttp::response<bhttp::string_body> answer() {
        bhttp::response<bhttp::string_body> response;
        bhttp::read(socket_, buffer_, response);
        return response;
    }

    /// True when the server closes (or resets) the connection within `timeout` having sent
    /// nothing.
    bool closed_unanswered_within(std::chrono::seconds timeout) {
        std::array<char, 256> sink{};
        std::optional<boost::system::error_code> outcome;
        std::size_t received = 0;
        socket_.async_read_some(asio::buffer(sink), [&](auto ec, std::size_t n) {
            outcome = ec;
            received = n;
        });
        io_.restart();
        io_.run_for(timeout);
        if (!outcome) {
            socket_.cancel();
            io_.restart();
            io_.run();
            return false;
        }
        return *outcome && received == 0;
    }

    void close() { socket_.close(); }

private:
    asio::io_context io_;
    tcp::socket socket_{io_};
    beast::flat_buffer buffer_;
};

std::string get_request() {
    return "GET / HTTP/1.1\r\nHost: test\r\n\r\n";
}

std::string post_head(std::uint64_t length) {
    return "POST / HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

TEST(ServerConnectionCap, ClosesConnectionsBeyondTheCapAtOnceAndCountsThem) {
    std::mutex mutex;
    std::vector<std::uint64_t> reported;
    ServerLimits limits;
    limits.max_connections = 2;
    limits.on_connection_refused = [&](const ConnectionRefusal& refusal) {
        const std::lock_guard lock(mutex);
        EXPECT_FALSE(refusal.client) << "refused because the server is full";
        reported.push_back(refusal.refused_so_far);
    };
    RunningServer server(counting_handler(1024, 0ms), limits);

    // Two kept-alive connections, each answered once so the server surely holds them.
    std::array<std::optional<Client>, 2> held;
    for (auto& client : held) {
        client.emplace(server.port());
        client->send(get_request());
        EXPECT_EQ(client->answer().result_int(), 200);
    }
    for (int i = 0; i < 2; ++i) {
        Client beyond(server.port());
        beyond.send(get_request());
        EXPECT_TRUE(beyond.closed_unanswered_within(10s)) << "refusal " << i + 1;
    }
    // The report follows the close: give it a moment.
    const auto reports = [&] {
        const std::lock_guard lock(mutex);
        return reported;
    };
    for (int wait = 0; wait < 100 && reports().size() < 2; ++wait) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(reports(), (std::vector<std::uint64_t>{1, 2}));
    // The held connections are still served.
    held[0]->send(get_request());
    EXPECT_EQ(held[0]->answer().result_int(), 200);

    // Once one goes, a newcomer takes its place (the server notices the close soon after).
    held[1]->close();
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        Client newcomer(server.port());
        try {
            newcomer.send(get_request());
            served = newcomer.answer().result_int() == 200;
        } catch (const boost::system::system_error&) {
            // still refused: the server has not yet seen the close
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(served);
}

/// Answers each request with the address of the client that sent it.
Handler echo_client_handler() {
    return [](Request& request) -> asio::awaitable<Answer> {
        co_return text_answer(200, "text/plain", request.client_address().to_string());
    };
}

TEST(ServerConnectionCap, OneClientHoldsItsShareAndOthersStillGetIn) {
    std::mutex mutex;
    std::vector<ConnectionRefusal> reported;
    ServerLimits limits;
    limits.max_connections = 10;
    limits.max_connections_per_client = 2;
    limits.on_connection_refused = [&](const ConnectionRefusal& refusal) {
        const std::lock_guard lock(mutex);
        reported.push_back(refusal);
    };
    RunningServer server(echo_client_handler(), limits);

    std::array<std::optional<Client>, 2> held;
    for (auto& client : held) {
        client.emplace(server.port(), "127.0.0.1");
        client->send(get_request());
        EXPECT_EQ(client->answer().body(), "127.0.0.1");
    }
    Client beyond(server.port(), "127.0.0.1");
    beyond.send(get_request());
    EXPECT_TRUE(beyond.closed_unanswered_within(10s)) << "past its share";
    Client other(server.port(), "127.0.0.2");
    other.send(get_request());
    EXPECT_EQ(other.answer().body(), "127.0.0.2") << "another client still gets in";

    for (int wait = 0; wait < 100; ++wait) {
        {
            const std::lock_guard lock(mutex);
            if (!reported.empty()) {
                break;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    const std::lock_guard lock(mutex);
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0].refused_so_far, 1U);
    EXPECT_EQ(reported[0].client, asio::ip::make_address("127.0.0.1"));
}

TEST(ClientOf, CountsAnIpv6NetworkAsOneClient) {
    const std::array<std::pair<const char*, const char*>, 4> cases = {{
        {"192.168.1.7", "192.168.1.7"},
        {"::ffff:192.168.1.7", "192.168.1.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::"},
        {"::1", "::"},
    }};
    for (const auto& [address, client] : cases) {
        EXPECT_EQ(client_of(asio::ip::make_address(address)), asio::ip::make_address(client))
            << address;
    }
}

TEST(ServerBodyRateFloor, CutsATrickleButNotASlowHandler) {
    struct Case {
        const char* name;
        std::uint64_t floor_bytes_per_second;
        std::chrono::milliseconds handler_pause; // after each 4 KiB piece it reads
        std::size_t send_piece_bytes;            // sent every 100 ms
        unsigned expected_status;
    };
    constexpr std::uint64_t body_bytes = 16 * 1024;
    const std::array cases = {
        // 500 B/s against a floor of 1,000 B/s: cut when the first second of waiting ends.
        Case{"a trickle under the floor", 1000, 0ms, 50, 400},
        // Sent at once, read slowly: 16 KiB over 1.2 s is under the floor in wall time, but
        // the handler's pauses are not the client's.
        Case{"a slow handler", 100'000, 300ms, body_bytes, 200},
        // 5,000 B/s over three windows and more.
        Case{"steady above the floor", 1000, 0ms, 500, 200},
    };
    for (const auto& c : cases) {
        ServerLimits limits;
        limits.min_body_bytes_per_second = c.floor_bytes_per_second;
        limits.body_rate_window = 1s;
        RunningServer server(counting_handler(4096, c.handler_pause), limits);
        Client client(server.port());
        client.send(post_head(body_bytes));
        std::optional<bhttp::response<bhttp::string_body>> answer;
        std::thread reader([&] {
            try {
                answer = client.answer();
            } catch (const boost::system::system_error&) {
                // the connection ended without an answer
            }
        });
        const std::string piece(c.send_piece_bytes, 'b');
        try {
            for (std::uint64_t sent = 0; sent < body_bytes; sent += piece.size()) {
                client.send(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                piece.size(), body_bytes - sent))));
                std::this_thread::sleep_for(100ms);
            }
        } catch (const boost::system::system_error&) {
            // cut while sending
        }
        reader.join();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->result_int(), c.expected_status) << c.name << ": " << answer->body();
        if (c.expected_status == 200) {
            EXPECT_EQ(answer->body(), std::to_string(body_bytes)) << c.name;
        }
    }
}

/// A streamed body of the given pieces, then its end, or a failure where `fails` says.
class PiecesBody final : public BodyStream {
public:
    PiecesBody(std::vector<std::string> pieces, bool fails)
        : pieces_(std::move(pieces)), fails_(fails) {}

    std::optional<std::span<const char>> next() override {
        if (next_ < pieces_.size()) {
            return std::span<const char>(pieces_[next_++]);
        }
        if (fails_) {
            return std::nullopt;
        }
        return std::span<const char>();
    }

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    bool fails_;
};

Handler streaming_handler(bool fails) {
    return [fails](Request&) -> asio::awaitable<Answer> {
        Answer answer;
        answer.stream = std::make_unique<PiecesBody>(
            std::vector<std::string>{"first ", std::string(100000, 'x'), " last"}, fails);
        co_return answer;
    };
}

TEST(ServerStreamedBody, GoesChunkedAndKeepsTheConnection) {
    RunningServer server(streaming_handler(false), {});
    Client client(server.port());
    for (int round = 0; round < 2; ++round) {
        client.send(get_request());
        const auto answer = client.answer();
        EXPECT_EQ(answer[bhttp::field::transfer_encoding], "chunked");
        EXPECT_EQ(answer.body(), "first " + std::string(100000, 'x') + " last");
    }
}

TEST(ServerStreamedBody, EndsByClosingForHttp10) {
    RunningServer server(streaming_handler(false), {});
    Client client(server.port());
    client.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const auto answer = client.answer();
    EXPECT_EQ(answer.count(bhttp::field::transfer_encoding), 0U);
    EXPECT_EQ(answer.count(bhttp::field::connection), 0U);
    EXPECT_EQ(answer.body().size(), 100011U);
    EXPECT_TRUE(client.closed_unanswered_within(10s));
}

TEST(ServerStreamedBody, AFailureCutsTheBodyBeforeItsEnd) {
    RunningServer server(streaming_handler(true), {});
    Client client(server.port());
    client.send(get_request());
    EXPECT_THROW(client.answer(), boost::system::system_error);
}

} // namespace
} // namespace caravell::http
