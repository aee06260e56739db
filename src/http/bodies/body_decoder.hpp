// Streaming decoding of request bodies sent with Content-Encoding br, gzip, deflate or zstd,
// with a hard cap on the decoded size.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace caravell::http {

/// The content codings a request body may arrive in; every other value is `identity`.
enum class ContentCoding { identity, br, gzip, deflate, zstd };

/// The coding named by a Content-Encoding header value: "br", "gzip", "deflate" or "zstd",
/// compared without regard to ASCII case and with surrounding spaces and tabs ignored. An empty
/// value, "identity" and anything else (including lists such as "gzip, br") give `identity`.
ContentCoding content_coding_of(std::string_view content_encoding) noexcept;

/// Where a body decoder stands after a call.
enum class DecodeStatus {
    ok,             ///< everything so far decoded and within the limit
    limit_exceeded, ///< the decoded total passed the output limit; decoding stopped
    malformed,      ///< the body is not valid in its coding (or ended early); see `error()`
};

namespace detail {
class Codec;
} // namespace detail

/// Decodes one request body incrementally. Decoded bytes are appended to the caller's string,
/// and no more than `output_limit + 1` decoded bytes are ever appended, so a small compressed
/// body cannot expand in memory beyond the limit. The first status other than `ok` is final:
/// later calls return it again and append nothing.
class BodyDecoder {
public:
    /// A decoder for the coding named by `content_encoding` (see `content_coding_of`); an
    /// identity decoder passes the bytes through unchanged, under the same limit.
    static BodyDecoder for_encoding(std::string_view content_encoding, std::size_t output_limit);

    /// A decoder for `coding` that lets at most `output_limit` decoded bytes through.
    BodyDecoder(ContentCoding coding, std::size_t output_limit);

    BodyDecoder(BodyDecoder&&) noexcept;
    BodyDecoder& operator=(BodyDecoder&&) noexcept;
    ~BodyDecoder();

    /// Decodes the next piece of the body, which may be split anywhere, and appends the result
    /// to `output`. Returns `limit_exceeded` as soon as the decoded total passes the limit, and
    /// `malformed` on data that is invalid in the coding or follows the end of the stream.
    DecodeStatus feed(std::span<const char> input, std::string& output);

    /// Marks the end of the body. A compressed body that stops short of the end of its stream
    /// (including an empty one) is `malformed`. Appends any decoded bytes still held back.
    DecodeStatus finish(std::string& output);

    /// The status of the last call (`ok` before the first).
    DecodeStatus status() const noexcept { return status_; }

    /// Why decoding failed, when the status is `malformed`; empty otherwise.
    const std::string& error() const noexcept { return error_; }

    /// How many decoded bytes have been appended so far.
    std::size_t decoded_bytes() const noexcept { return decoded_bytes_; }

private:
    DecodeStatus fail(DecodeStatus status, std::string reason);

    std::unique_ptr<detail::Codec> codec_; // null for identity
    ContentCoding coding_ = ContentCoding::identity;
    std::vector<char> scratch_; // one block of decoded output
    std::size_t output_limit_ = 0;
    std::size_t decoded_bytes_ = 0;
    DecodeStatus status_ = DecodeStatus::ok;
    std::string error_;
};

} // namespace caravell::http
