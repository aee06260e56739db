// read_json_body: content-type test, length test, decoding under the limit.
#include "http/bodies/json_body.hpp"

#include "http/bodies/body_decoder.hpp"
#include "http/fields/content_type.hpp"

#include <array>

namespace caravell::http {
namespace {

constexpr std::string_view plain_text = "text/plain; charset=utf-8";
// The buffer of this size lives across a suspension, so it sits in the coroutine frame: each body
// being read costs 64 KiB besides its text.
constexpr std::size_t read_piece_bytes = 64 * 1024;

// The refusal texts below are fixed, grammar included: callers of the JSON routes match them
// byte for byte. Do not reword.
Answer refusal(unsigned status, std::string text) {
    return text_answer(status, plain_text, std::move(text));
}

std::string limit_text() {
    return std::to_string(json_body_limit_bytes);
}

Answer payload_exceeded() {
    return refusal(413, "JSON payload has exceeded limit (" + limit_text() + " bytes).");
}

// Serves both transport errors and decoder failures; the reason goes to the client as it is.
Answer unreadable(std::string_view reason) {
    return refusal(400, "Error that occur during reading payload: " + std::string(reason));
}

} // namespace

asio::awaitable<std::variant<std::string, Answer>> read_json_body(Request& request) {
    if (!is_json_content_type(request.header("Content-Type").value_or(""))) {
        co_return refusal(400, "Content type error");
    }
    // Content-Length counts the bytes as sent, before decoding, so a compressed body that passes
    // here can still exceed the limit below. Exactly 2097152 passes, 2097153 is refused, and
    // without a length only the decoder's limit applies.
    if (const auto length = request.number_header("Content-Length");
        length && *length > json_body_limit_bytes) {
        co_return refusal(413, "JSON payload (" + std::to_string(*length) +
                                   " bytes) is larger than allowed (limit: " + limit_text() +
                                   " bytes).");
    }
    // An unknown coding is not refused: its bytes pass through unchanged, under the same limit.
    auto decoder = BodyDecoder::for_encoding(request.header("Content-Encoding").value_or(""),
                                             json_body_limit_bytes);
    std::string text;
    std::array<char, read_piece_bytes> piece{};
    for (;;) {
        const auto read = co_await request.body().read_some(piece);
        if (read.error) {
            co_return unreadable(read.error.message());
        }
        // An empty read marks the end of the body. Only finish() notices a compressed stream that
        // was cut short, so its status must go through the same checks before the text is
        // returned.
        const auto status = read.size == 0 ? decoder.finish(text)
                                           : decoder.feed(std::span(piece.data(), read.size), text);
        if (status == DecodeStatus::limit_exceeded) {
            co_return payload_exceeded();
        }
        if (status == DecodeStatus::malformed) {
            co_return unreadable(decoder.error());
        }
        // The text is complete here but has not been parsed, so it may still be invalid JSON.
        if (read.size == 0) {
            co_return text;
        }
    }
}

} // namespace caravell::http
