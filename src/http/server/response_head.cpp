/*
 * Builds the text that goes out ahead of an answer's body. The caller asks announces_length first
 * and passes the outcome on as an optional length, which a streamed body leaves empty. The
 * answer's own headers come before the computed Content-Length and Connection.
 */
#include "http/server/response_head.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace caravell::http {
namespace {

void append_field(std::string& head, std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
}

} // namespace

bool announces_length(unsigned status) {
    // write_answer also withholds the body when this is false, so a 304 with text in `body` sends
    // only its head.
    return status >= 200 && status != 204 && status != 304;
}

std::string response_head(const Answer& answer, unsigned version, bool keep_alive,
                          std::optional<std::uint64_t> content_length) {
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.").push_back(version == 10 ? '0' : '1');
    head.push_back(' ');
    // Shared by the status and the length; the largest 64-bit value has 20 digits, so 24
    // characters are enough.
    char number[24];
    auto end = std::to_chars(number, number + sizeof number, answer.status).ptr;
    head.append(number, end).push_back(' ');
    head.append(boost::beast::http::obsolete_reason(
        static_cast<boost::beast::http::status>(answer.status)));
    head.append("\r\n");
    for (const auto& [name, value] : answer.headers) {
        append_field(head, name, value);
    }
    if (content_length) {
        // Zero is still written, as "Content-Length: 0"; only an absent length omits the field.
        end = std::to_chars(number, number + sizeof number, *content_length).ptr;
        append_field(head, "Content-Length",
                     std::string_view(number, static_cast<std::size_t>(end - number)));
    }
    // HTTP/1.1 keeps a connection unless told; HTTP/1.0 closes it unless told.
    if (version == 10 && keep_alive) {
        append_field(head, "Connection", "keep-alive");
    } else if (version != 10 && !keep_alive) {
        append_field(head, "Connection", "close");
    }
    head.append("\r\n");
    return head;
}

} // namespace caravell::http
