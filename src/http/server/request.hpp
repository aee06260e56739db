// What a handler sees of a request: the head as received and a reader for the body.
#pragma once

#include "http/fields/query.hpp"
#include "http/server/beast_names.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/system/error_code.hpp>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace caravell::http {

/// One read from the body: the bytes placed in the buffer, or the error that ended the read.
struct BodyRead {
    boost::system::error_code error;
    std::size_t size = 0;
};

/// Pulls the request body from the connection as the handler asks for it, so a handler can
/// stream a large body to disk instead of holding it in memory.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    /// Reads the next bytes of the body into `buffer`. A read of 0 bytes without error means
    /// the body has ended. A broken, timed-out or malformed transfer gives the error.
    virtual asio::awaitable<BodyRead> read_some(std::span<char> buffer) = 0;
    /// True once the whole body has been read.
    virtual bool done() const = 0;
};

/// The request line and headers, and the body reader.
class Request {
public:
    using Head = bhttp::request_header<>;

    Request(const Head& head, BodyReader& body, asio::ip::address client_address)
        : head_(head), body_(body), client_address_(client_address) {}

    bhttp::verb method() const { return head_.method(); }
    /// The request target exactly as received.
    std::string_view target() const { return head_.target(); }
    /// The target before the first "?".
    std::string_view path() const { return path_of(target()); }
    /// The text after the first "?", empty when there is none.
    std::string_view query() const { return query_of(target()); }
    /// The value of the first header of that name (compared without case), if any.
    std::optional<std::string_view> header(std::string_view name) const {
        const auto it = head_.find(name);
        if (it == head_.end()) {
            return std::nullopt;
        }
        return it->value();
    }
    /// The header `name` as a whole number written in decimal digits only (no sign, no
    /// space); nothing when it is missing, is not so, or is too large for 64 bits.
    std::optional<std::uint64_t> number_header(std::string_view name) const {
        const auto text = header(name);
        std::uint64_t number = 0;
        if (!text || text->empty()) {
            return std::nullopt;
        }
        const auto* end = text->data() + text->size();
        const auto parsed = std::from_chars(text->data(), end, number);
        if (parsed.ec != std::errc{} || parsed.ptr != end) {
            return std::nullopt;
        }
        return number;
    }
    /// The body's length when the request announces it (Content-Length); nothing for a
    /// chunked body.
    std::optional<std::uint64_t> content_length() const {
        // The parser has already refused a malformed or doubled value.
        if (header("Transfer-Encoding")) {
            return std::nullopt;
        }
        return number_header("Content-Length");
    }
    const Head& head() const { return head_; }
    BodyReader& body() { return body_; }
    /// The address of the peer that sent the request, as the connection's socket reports it.
    const asio::ip::address& client_address() const { return client_address_; }

private:
    const Head& head_;
    BodyReader& body_;
    asio::ip::address client_address_;
};

} // namespace caravell::http
