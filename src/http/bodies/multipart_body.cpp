// The loop that pulls a request body and pushes it into the multipart reader.
#include "http/bodies/multipart_body.hpp"

#include <memory>

namespace caravell::http {
namespace {

/// Piece of the body read at a time; file data goes from it straight to its destination.
/// Large reads mean fewer system calls per byte while a fast upload arrives.
constexpr std::size_t receive_buffer_bytes = 1024 * 1024;

} // namespace

asio::awaitable<boost::system::error_code> read_multipart_body(Request& request,
                                                               MultipartHandler& handler) {
    const auto boundary = multipart_boundary(request.header("Content-Type").value_or(""));
    MultipartReader reader(boundary.value_or(""));
    // Not zeroed: a read writes every byte before it is looked at.
    const auto buffer = std::make_unique_for_overwrite<char[]>(receive_buffer_bytes);
    for (;;) {
        const auto read =
            co_await request.body().read_some(std::span(buffer.get(), receive_buffer_bytes));
        if (read.error) {
            co_return read.error;
        }
        if (read.size == 0) {
            reader.finish(handler);
            co_return boost::system::error_code{};
        }
        reader.feed(std::span(buffer.get(), read.size), handler);
    }
}

} // namespace caravell::http
