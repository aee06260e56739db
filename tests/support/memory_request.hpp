// A request held in memory, and a coroutine run to its end: handlers and guards in unit tests,
// without sockets.
#pragma once

#include "http/server/request.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

/// One request: its head, a body read from memory in pieces, and the peer it comes from.
class MemoryRequest {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    MemoryRequest(bhttp::verb method, std::string_view target, const Headers& headers = {},
                  std::string body = {}, std::string_view client = "127.0.0.1")
        : body_(std::move(body)), request_(head_, body_, asio::ip::make_address(client)) {
        head_.method(method);
        head_.target(target);
        head_.version(11);
        for (const auto& [name, value] : headers) {
            head_.insert(name, value);
        }
    }
    MemoryRequest(const MemoryRequest&) = delete;
    MemoryRequest& operator=(const MemoryRequest&) = delete;

    caravell::http::Request& get() { return request_; }

private:
    /// The body in pieces of at most 16 KiB, as a connection would give it.
    class Body final : public caravell::http::BodyReader {
    public:
        explicit Body(std::string bytes) : bytes_(std::move(bytes)) {}
        asio::awaitable<caravell::http::BodyRead> read_some(std::span<char> out) override {
            const auto size = std::min({out.size(), bytes_.size() - at_, std::size_t{16 * 1024}});
            std::copy_n(bytes_.data() + at_, size, out.data());
            at_ += size;
            co_return caravell::http::BodyRead{{}, size};
        }
        bool done() const override { return at_ == bytes_.size(); }

    private:
        std::string bytes_;
        std::size_t at_ = 0;
    };

    caravell::http::Request::Head head_;
    Body body_;
    caravell::http::Request request_;
};

/// Runs `task` (a coroutine) to its end on `io` and gives its result.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
    auto result = asio::co_spawn(io, std::move(task), asio::use_future);
    io.restart();
    io.run();
    return result.get();
}

} // namespace test_support
