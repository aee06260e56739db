// The streaming multipart/form-data reader: delimiter search, part headers, content types.
#include "http/bodies/multipart.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace caravell::http {

namespace {

constexpr std::size_t max_boundary_length = 70;
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view header_end = "\r\n\r\n";

using text::iequals;
using text::is_ows;
using text::trim_ows;

// The characters a boundary may have, space included as long as it is not the last one.
bool is_boundary_char(char c) noexcept {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// The delimiter search relies on this: no CR inside a boundary, so a delimiter can only start at
// a CR, and a held partial delimiter never hides the start of another one.
bool is_valid_boundary(std::string_view boundary) noexcept {
    return !boundary.empty() && boundary.size() <= max_boundary_length && boundary.back() != ' ' &&
           std::all_of(boundary.begin(), boundary.end(), is_boundary_char);
}

// Calls `take(name, value)` for each "name=value" of a header's parameter list (the text after
// its first ';'). Values are tokens or quoted strings. Inside quotes only \" and \\ are escapes:
// browsers send Windows paths with bare backslashes in file names. Parameters without a value
// are skipped. False when a quoted string is not closed.
template <typename Take>
bool for_each_parameter(std::string_view list, Take take) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (is_ows(list[i]) || list[i] == ';')) {
            ++i;
        }
        if (i == list.size()) {
            break;
        }
        const std::size_t name_end = list.find_first_of("=;", i);
        if (name_end == std::string_view::npos || list[name_end] == ';') {
            i = name_end == std::string_view::npos ? list.size() : name_end;
            continue;
        }
        const std::string_view name = trim_ows(list.substr(i, name_end - i));
        i = name_end + 1;
        while (i < list.size() && is_ows(list[i])) {
            ++i;
        }
        std::string value;
        if (i < list.size() && list[i] == '"') {
            ++i;
            bool closed = false;
            while (i < list.size()) {
                const char c = list[i];
                if (c == '\\' && i + 1 < list.size() &&
                    (list[i + 1] == '"' || list[i + 1] == '\\')) {
                    value += list[i + 1];
                    i += 2;
                } else if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += c;
                    ++i;
                }
            }
            if (!closed) {
                return false;
            }
            // Anything between the closing quote and the next ';' is noise.
            i = std::min(list.find(';', i), list.size());
        } else {
            const std::size_t end = std::min(list.find(';', i), list.size());
            value = trim_ows(list.substr(i, end - i));
            i = end;
        }
        take(name, std::move(value));
    }
    return true;
}

// An RFC 5987 value (charset'language'percent-encoded) as UTF-8; nullopt for another charset or
// a broken escape, so the plain parameter is used instead.
std::optional<std::string> decode_extended_value(std::string_view value) {
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view charset = value.substr(0, first);
    const bool latin1 = iequals(charset, "iso-8859-1");
    if (!latin1 && !iequals(charset, "utf-8")) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = second + 1; i < value.size(); ++i) {
        auto byte = static_cast<unsigned char>(value[i]);
        if (value[i] == '%') {
            if (i + 2 >= value.size()) {
                return std::nullopt;
            }
            const int high = text::hex_digit_value(value[i + 1]);
            const int low = text::hex_digit_value(value[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            byte = static_cast<unsigned char>(high * 16 + low);
            i += 2;
        }
        if (latin1 && byte >= 0x80) {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

bool parse_disposition(std::string_view value, PartHeaders& out) {
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) {
        return true;
    }
    bool have_name = false;
    std::optional<std::string> filename;
    std::optional<std::string> extended_filename;
    const bool closed = for_each_parameter(
        value.substr(semicolon + 1), [&](std::string_view name, std::string parameter) {
            if (iequals(name, "name") && !have_name) {
                out.name = std::move(parameter);
                have_name = true;
            } else if (iequals(name, "filename") && !filename) {
                filename = std::move(parameter);
            } else if (iequals(name, "filename*") && !extended_filename) {
                extended_filename = decode_extended_value(parameter);
            }
        });
    out.filename = extended_filename ? std::move(extended_filename) : std::move(filename);
    return closed;
}

// The header block of one part, without the blank line that ends it. The first Content-
// Disposition and Content-Type count; other headers are ignored. Folded lines continue the
// header above them.
std::optional<PartHeaders> parse_part_headers(std::string_view block) {
    std::string disposition;
    std::string content_type;
    std::string ignored;
    bool have_disposition = false;
    bool have_type = false;
    std::string* current = nullptr;
    while (!block.empty()) {
        const std::size_t end = block.find(crlf);
        const std::string_view line = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + crlf.size());
        if (line.find_first_of("\r\n") != std::string_view::npos || line.empty()) {
            return std::nullopt;
        }
        if (is_ows(line.front())) {
            if (current == nullptr) {
                return std::nullopt;
            }
            current->append(" ").append(trim_ows(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = line.substr(0, colon);
        if (std::any_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
            })) {
            return std::nullopt;
        }
        const std::string_view field_value = trim_ows(line.substr(colon + 1));
        current = &ignored;
        if (iequals(name, "content-disposition") && !have_disposition) {
            have_disposition = true;
            current = &disposition;
        } else if (iequals(name, "content-type") && !have_type) {
            have_type = true;
            current = &content_type;
        }
        current->assign(field_value);
    }
    PartHeaders headers;
    if (!parse_disposition(disposition, headers)) {
        return std::nullopt;
    }
    headers.content_type = trim_ows(content_type);
    return headers;
}

} // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    const std::size_t semicolon = content_type.find(';');
    if (!iequals(trim_ows(content_type.substr(0, semicolon)), "multipart/form-data") ||
        semicolon == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> boundary;
    const bool closed = for_each_parameter(content_type.substr(semicolon + 1),
                                           [&](std::string_view name, std::string value) {
                                               if (iequals(name, "boundary") && !boundary) {
                                                   boundary = std::move(value);
                                               }
                                           });
    if (!closed || !boundary || !is_valid_boundary(*boundary)) {
        return std::nullopt;
    }
    return boundary;
}

MultipartReader::MultipartReader(std::string boundary, MultipartLimits limits) : limits_(limits) {
    if (is_valid_boundary(boundary)) {
        delimiter_ = "\r\n--" + boundary;
    }
}

void MultipartReader::feed(std::span<const char> chunk, MultipartHandler& handler) {
    if (state_ == State::start) {
        if (delimiter_.empty()) {
            fail_form(MultipartFailure::not_multipart, handler);
            return;
        }
        // The first delimiter may open the body without a CRLF before it: pretend there was one.
        state_ = State::preamble;
        held_ = crlf;
        held_skip_ = crlf.size();
    }
    std::size_t pos = 0;
    while (pos < chunk.size()) {
        const auto rest = chunk.subspan(pos);
        switch (state_) {
        case State::preamble:
        case State::part_data:
            pos += scan_data(rest, handler);
            break;
        case State::delimiter_tail:
            pos += read_delimiter_tail(rest, handler);
            break;
        case State::part_headers:
            pos += read_headers(rest, handler);
            break;
        case State::start:
        case State::ended:
            return;
        }
    }
}

void MultipartReader::finish(MultipartHandler& handler) {
    switch (state_) {
    case State::start:
        fail_form(delimiter_.empty() ? MultipartFailure::not_multipart
                                     : MultipartFailure::no_delimiter,
                  handler);
        break;
    case State::preamble:
        fail_form(MultipartFailure::no_delimiter, handler);
        break;
    case State::delimiter_tail:
    case State::part_headers:
    case State::part_data:
        fail_form(MultipartFailure::truncated, handler);
        break;
    case State::ended:
        break;
    }
}

// Hands on the data before the next delimiter and holds back a partial delimiter at the end.
// A delimiter starts with the only CR it contains, so memchr finds every candidate and each
// comparison stops before the next candidate: the scan is linear whatever the data.
std::size_t MultipartReader::scan_data(std::span<const char> data, MultipartHandler& handler) {
    const char* const bytes = data.data();
    const std::size_t size = data.size();
    const std::size_t delimiter_size = delimiter_.size();
    if (!held_.empty()) {
        const std::size_t held = held_.size();
        const std::size_t compared = std::min(size, delimiter_size - held);
        if (std::memcmp(bytes, delimiter_.data() + held, compared) == 0) {
            if (held + compared == delimiter_size) {
                held_.clear();
                held_skip_ = 0;
                delimiter_found(handler);
            } else {
                held_.append(bytes, compared);
            }
            return compared;
        }
        // Not a delimiter after all: what was held is data (apart from a CRLF we pretended).
        hand_on(std::span<const char>(held_).subspan(held_skip_), handler);
        held_.clear();
        held_skip_ = 0;
    }
    std::size_t from = 0;
    for (;;) {
        const void* found = std::memchr(bytes + from, '\r', size - from);
        if (found == nullptr) {
            hand_on(data, handler);
            return size;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        if (at + 1 < size && bytes[at + 1] != '\n') {
            from = at + 1; // the common miss, settled without a call
            continue;
        }
        const std::size_t compared = std::min(size - at, delimiter_size);
        if (std::memcmp(bytes + at, delimiter_.data(), compared) == 0) {
            hand_on(data.first(at), handler);
            if (compared == delimiter_size) {
                delimiter_found(handler);
                return at + delimiter_size;
            }
            held_.assign(bytes + at, compared);
            held_skip_ = 0;
            return size;
        }
        from = at + 1;
    }
}

void MultipartReader::hand_on(std::span<const char> bytes, MultipartHandler& handler) {
    if (bytes.empty() || state_ != State::part_data) {
        return;
    }
    switch (mode_) {
    case DataMode::stream:
        handler.part_data(bytes);
        break;
    case DataMode::text_field:
        if (bytes.size() > limits_.max_text_field_bytes - text_bytes_) {
            mode_ = DataMode::failed;
            handler.item_failed(MultipartFailure::text_field_too_long);
            break;
        }
        text_bytes_ += bytes.size();
        handler.part_data(bytes);
        break;
    case DataMode::discard:
    case DataMode::failed:
        break;
    }
}

void MultipartReader::delimiter_found(MultipartHandler& handler) {
    if (state_ == State::part_data && mode_ != DataMode::failed) {
        handler.part_end();
    }
    state_ = State::delimiter_tail;
    tail_ = Tail::first;
}

// After a delimiter: "--" closes the form; otherwise optional white space, then CRLF.
std::size_t MultipartReader::read_delimiter_tail(std::span<const char> data,
                                                 MultipartHandler& handler) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        switch (tail_) {
        case Tail::first:
            if (c == '-') {
                tail_ = Tail::dash;
                continue;
            }
            break;
        case Tail::dash:
            if (c == '-') {
                state_ = State::ended;
                handler.form_end();
            } else {
                fail_form(MultipartFailure::bad_delimiter, handler);
            }
            return i + 1;
        case Tail::cr:
            if (c == '\n') {
                state_ = State::part_headers;
                header_block_ = crlf;
            } else {
                fail_form(MultipartFailure::bad_delimiter, handler);
            }
            return i + 1;
        case Tail::white_space:
            break;
        }
        if (is_ows(c)) {
            tail_ = Tail::white_space;
        } else if (c == '\r') {
            tail_ = Tail::cr;
        } else {
            fail_form(MultipartFailure::bad_delimiter, handler);
            return i + 1;
        }
    }
    return data.size();
}

// Collects the header block behind the CRLF of the delimiter line, which starts the buffer so
// that an empty block ends at the very first CRLF. The block ends at a blank line; a delimiter
// before it means the part broke off in its headers.
std::size_t MultipartReader::read_headers(std::span<const char> data, MultipartHandler& handler) {
    const std::size_t capacity = crlf.size() + limits_.max_header_bytes + header_end.size();
    const std::size_t old_size = header_block_.size();
    const std::size_t taken = std::min(data.size(), capacity - old_size);
    header_block_.append(data.data(), taken);
    const std::string_view block = header_block_;
    const auto search_from = [&](std::size_t overlap) {
        return old_size > overlap ? old_size - overlap : 0;
    };
    const std::size_t end = block.find(header_end, search_from(header_end.size() - 1));
    const std::size_t next = block.find(delimiter_, search_from(delimiter_.size() - 1));
    if (end != std::string_view::npos && (next == std::string_view::npos || end < next)) {
        const std::size_t used = end + header_end.size() - old_size;
        const std::string_view headers = end == 0 ? std::string_view() : block.substr(2, end - 2);
        begin_part(headers, handler);
        header_block_.clear();
        return used;
    }
    if (next != std::string_view::npos) {
        const std::size_t used = next + delimiter_.size() - old_size;
        header_block_.clear();
        handler.item_failed(MultipartFailure::malformed_headers);
        state_ = State::delimiter_tail;
        tail_ = Tail::first;
        return used;
    }
    if (header_block_.size() == capacity) {
        // Keep a partial delimiter at the end of the block, so that the next part is found.
        const std::size_t cr = block.rfind('\r');
        std::string held;
        if (cr != std::string_view::npos && capacity - cr < delimiter_.size() &&
            delimiter_.compare(0, capacity - cr, block.substr(cr)) == 0) {
            held = block.substr(cr);
        }
        header_block_.clear();
        skip_part(MultipartFailure::headers_too_long, handler);
        held_ = std::move(held);
        held_skip_ = 0;
    }
    return taken;
}

void MultipartReader::begin_part(std::string_view block, MultipartHandler& handler) {
    // The CRLF that ended the header block may be the start of a delimiter when the part has no
    // body at all; it is not data either way.
    held_ = crlf;
    held_skip_ = crlf.size();
    auto headers = parse_part_headers(block);
    if (!headers) {
        skip_part(MultipartFailure::malformed_headers, handler);
        return;
    }
    state_ = State::part_data;
    text_bytes_ = 0;
    switch (handler.part_begin(*headers)) {
    case PartReading::stream:
        mode_ = DataMode::stream;
        break;
    case PartReading::text_field:
        mode_ = DataMode::text_field;
        break;
    case PartReading::discard:
        mode_ = DataMode::discard;
        break;
    }
}

void MultipartReader::skip_part(MultipartFailure reason, MultipartHandler& handler) {
    state_ = State::part_data;
    mode_ = DataMode::failed;
    handler.item_failed(reason);
}

void MultipartReader::fail_form(MultipartFailure reason, MultipartHandler& handler) {
    state_ = State::ended;
    held_.clear();
    held_skip_ = 0;
    header_block_.clear();
    handler.item_failed(reason);
    handler.form_end();
}

} // namespace caravell::http
