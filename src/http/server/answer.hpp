// The complete answer a handler returns: status, headers and a body held in memory, streamed
// from an open file, or written while it is sent.
#pragma once

#include "http/server/beast_names.hpp"
#include "platform/file.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caravell::http {

/// A byte range of an open file, sent as the body without loading it into memory.
struct FileBody {
    platform::ReadOnlyFile file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

/// A body made while it is sent, whose length is not known in advance (an archive written on
/// the fly). It goes out chunked to HTTP/1.1 clients and up to the connection's close to
/// HTTP/1.0 ones.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    /// The next bytes of the body, valid until the next call; empty at the end. Nothing when
    /// the body cannot be completed: the connection is then closed before the body's end, so
    /// the client sees it cut rather than complete.
    virtual std::optional<std::span<const char>> next() = 0;
    /// Where `next` is called: threads of the body's own, so that making it (reading many
    /// files, say) never holds up the threads that answer the network; nothing for the
    /// connection's own.
    virtual std::optional<asio::any_io_executor> executor() const { return std::nullopt; }
};

/// What a handler answers. The plumbing adds Content-Length, Date-free framing and keep-alive;
/// it adds no Content-Type of its own, so an answer without one is sent without one.
struct Answer {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<FileBody> file;
    /// When set, the body comes from here and `body` and `file` are unused.
    std::unique_ptr<BodyStream> stream;
    /// Send no body even when a length is announced (304 and HEAD-like answers).
    bool omit_body = false;
    /// Close the connection after this answer ("Connection: close" is then sent).
    bool close_connection = false;

    void add_header(std::string_view name, std::string_view value) {
        headers.emplace_back(std::string(name), std::string(value));
    }
};

/// A status with an empty body and no Content-Type.
Answer empty_answer(unsigned status);

/// A status with a body of the given content type.
Answer text_answer(unsigned status, std::string_view content_type, std::string body);

/// 200 with an HTML page that no other site may show in a frame (so it cannot be clicked
/// through an invisible overlay): X-Frame-Options DENY and a frame-ancestors policy of none.
Answer html_page_answer(std::string html);

/// 200 with Content-Type "application/json" and the given (already serialised) JSON text.
Answer json_answer(std::string json);

} // namespace caravell::http
