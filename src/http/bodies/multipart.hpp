// A streaming multipart/form-data reader: a push parser with no I/O that takes the body in
// chunks of any size and reports parts, their data and malformed items to a handler.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace caravell::http {

/// The boundary parameter of a "multipart/form-data" content type, quoted or not. nullopt when
/// the type is another one, or when the boundary is missing, empty, longer than 70 characters
/// or holds control characters. Type and parameter names are compared case-insensitively.
std::optional<std::string> multipart_boundary(std::string_view content_type);

/// What the headers of one part say.
struct PartHeaders {
    /// The "name" parameter of Content-Disposition; empty when absent.
    std::string name;
    /// The file name as sent, without any decoding of its bytes; nullopt when the part has no
    /// "filename" parameter (an empty `filename=""` is present and empty). An RFC 5987
    /// `filename*` in UTF-8 or ISO-8859-1 is decoded to UTF-8 and preferred over `filename`,
    /// as RFC 6266 asks; browsers send only `filename`.
    std::optional<std::string> filename;
    /// The part's Content-Type header value, trimmed; empty when absent.
    std::string content_type;
};

/// Why an item of the form failed.
enum class MultipartFailure {
    /// The reader was built without a usable boundary: the body is not a multipart form.
    not_multipart,
    /// The body ended without ever holding the first delimiter.
    no_delimiter,
    /// A delimiter followed by something other than "--" or white space and CRLF.
    bad_delimiter,
    /// A part's header block has a line that is not a header, or no blank line before the
    /// next delimiter.
    malformed_headers,
    /// A part's header block is longer than the limit.
    headers_too_long,
    /// A part read as a text field has more data than the limit.
    text_field_too_long,
    /// The body ended before the closing delimiter.
    truncated,
};

/// How the reader treats the data of a part, as the handler chooses when the part begins.
enum class PartReading {
    /// Hand every byte on, however many (file parts).
    stream,
    /// Hand the bytes on while they stay within the text-field limit; past it the part fails
    /// with `text_field_too_long` and the rest of it is skipped.
    text_field,
    /// Hand nothing on; the part still ends with `part_end`.
    discard,
};

/// Receives the events of one form, in body order. Each part is `part_begin`, any number of
/// `part_data`, then either `part_end` or `item_failed` (after which the data already handed on
/// belongs to a failed part and should be dropped). A failure outside a part (bad headers,
/// a broken delimiter, a cut body) is one `item_failed` with no part around it. `form_end`
/// comes exactly once, last, once the reader has seen the closing delimiter, a fatal
/// malformation or `finish`.
class MultipartHandler {
public:
    virtual ~MultipartHandler() = default;
    /// A part with well-formed headers starts; the answer says how to read its data.
    virtual PartReading part_begin(const PartHeaders& headers) = 0;
    /// The next bytes of the current part. The span is valid only during the call: it points
    /// into the chunk being fed or into the reader's small look-behind buffer.
    virtual void part_data(std::span<const char> bytes) = 0;
    /// The current part ended at a delimiter; all its data has been handed on.
    virtual void part_end() = 0;
    /// An item of the form failed; reading goes on with the next item when there is one.
    virtual void item_failed(MultipartFailure reason) = 0;
    /// The form is over; the reader ignores whatever it is fed after this.
    virtual void form_end() = 0;
};

/// Bounds on what the reader holds or hands on for one part.
struct MultipartLimits {
    /// The longest header block of a part, CRLFs between its lines included.
    std::size_t max_header_bytes = 8 * 1024;
    /// The most data a part read as `PartReading::text_field` may have.
    std::size_t max_text_field_bytes = 64 * 1024;
};

/// Reads one multipart/form-data body pushed to it in chunks. It requires CRLF line ends, as
/// browsers send them; a body with bare LFs is reported as malformed. It copies no part data:
/// it holds only a partial delimiter (fewer bytes than the delimiter) between chunks and a part's
/// header block while it is incomplete. Time is linear in the body size, whatever the content.
class MultipartReader {
public:
    /// A reader for the given boundary (without the leading "--"). With a boundary that
    /// `multipart_boundary` would not give (empty, too long, with control characters) the
    /// reader reports `not_multipart` and the end of the form at its first feed or finish.
    explicit MultipartReader(std::string boundary, MultipartLimits limits = {});

    /// Reads the next chunk of the body; a delimiter may be split across chunks anywhere.
    void feed(std::span<const char> chunk, MultipartHandler& handler);

    /// Tells the reader that the body is over. A form cut before its closing delimiter gets one
    /// `item_failed` (its complete parts stand), then `form_end`. Does nothing after `form_end`.
    void finish(MultipartHandler& handler);

    /// True once `form_end` has been reported.
    bool ended() const noexcept { return state_ == State::ended; }

    /// The bytes held between feeds (look-behind and incomplete header block).
    std::size_t buffered_bytes() const noexcept { return held_.size() + header_block_.size(); }

private:
    enum class State { start, preamble, delimiter_tail, part_headers, part_data, ended };
    enum class Tail { first, dash, white_space, cr };
    enum class DataMode { stream, text_field, discard, failed };

    std::size_t scan_data(std::span<const char> data, MultipartHandler& handler);
    std::size_t read_delimiter_tail(std::span<const char> data, MultipartHandler& handler);
    std::size_t read_headers(std::span<const char> data, MultipartHandler& handler);
    void hand_on(std::span<const char> bytes, MultipartHandler& handler);
    void delimiter_found(MultipartHandler& handler);
    void begin_part(std::string_view block, MultipartHandler& handler);
    void skip_part(MultipartFailure reason, MultipartHandler& handler);
    void fail_form(MultipartFailure reason, MultipartHandler& handler);

    std::string delimiter_; // CRLF "--" boundary
    MultipartLimits limits_;
    State state_ = State::start;
    Tail tail_ = Tail::first;
    DataMode mode_ = DataMode::discard;
    std::size_t text_bytes_ = 0;
    std::string held_;          // a proper prefix of the delimiter seen at the end of a chunk
    std::size_t held_skip_ = 0; // leading bytes of held_ that are framing, not data
    std::string header_block_;  // CRLF of the delimiter line, then the header bytes so far
};

} // namespace caravell::http
