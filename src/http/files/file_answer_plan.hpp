// The static-file responder's decisions: validators, conditional requests and byte ranges,
// computed from a file's size and modification time and the request's headers, without I/O.
#pragma once

#include "platform/file.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caravell::http {

/// What the responder needs to know about a file.
struct FileFacts {
    std::uint64_t size = 0;
    /// Before 1970 (negative seconds) no validator can be formed from it.
    platform::FileTime modified;
};

/// The request headers that shape a file answer. Each is the field value as received, absent
/// when the request has no such header. Repeated list headers are joined with ", " by the
/// caller, as HTTP allows.
struct FileRequest {
    std::optional<std::string_view> range;
    /// Honour `range` only while the file is still the one this validator names.
    std::optional<std::string_view> if_range;
    std::optional<std::string_view> if_match;
    std::optional<std::string_view> if_none_match;
    std::optional<std::string_view> if_modified_since;
    std::optional<std::string_view> if_unmodified_since;
    bool has_accept_encoding = false;
};

/// How to answer a file request.
struct FilePlan {
    /// 200, 206, 304, 400, 412 or 416.
    unsigned status = 200;
    /// In this order, each when it applies: Last-Modified, ETag, Accept-Ranges, Content-Range,
    /// Content-Encoding. The caller puts Content-Type and Content-Disposition before them.
    std::vector<std::pair<std::string, std::string>> headers;
    /// True for 200 and 206: the body is `length` bytes of the file from `offset`. Otherwise
    /// the body is empty, and a 304 has none at all.
    bool send_body = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

/// The strong entity tag of a file, quotes included: "0:{size}:{seconds}:{nanoseconds}" in
/// lower-case hexadecimal, e.g. "\"0:400:6553f100:1dcd6500\"" for 1024 bytes modified at
/// 1700000000.5. Absent when the modification time is.
std::optional<std::string> entity_tag_of(const FileFacts& file);

/// Outcome of reading a Range header against a file size.
struct RangeSelection {
    enum class Kind {
        /// A byte outside visible ASCII, space and tab: answered 400.
        invalid_text,
        /// Malformed, another unit, no items or none satisfiable: answered 416.
        unsatisfiable,
        /// `offset` and `length` (at least 1) lie within the file.
        selected,
    };
    Kind kind = Kind::unsatisfiable;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

/// Reads `range` as a byte-range list ("bytes=" then comma-separated "first-last", "first-"
/// and "-suffix" items, white space allowed around items) and selects its first satisfiable
/// item. A last position past the end is cut to the last byte; a suffix longer than the file
/// is cut to the file; a suffix of 0 and every item of an empty file are unsatisfiable.
RangeSelection select_byte_range(std::string_view range, std::uint64_t size) noexcept;

/// Decides the answer to a request for `file`. A Range under an If-Range that does not name
/// the file (a strong entity tag equal to its own, or an HTTP date equal to its modification
/// second) is ignored, so the whole file comes back. Range errors come first (400, 416), then the
/// preconditions (412, then 304), else 206 for a part of the file or 200 for all of it.
/// Unparsable conditional headers count as absent, except that an If-None-Match of any content
/// switches the If-Modified-Since test off. Without a modification time there are no
/// validators: an If-Match listing tags fails while "*" passes, an If-None-Match listing tags
/// never matches while "*" does, and both date conditions are ignored.
FilePlan plan_file_answer(const FileFacts& file, const FileRequest& request);

} // namespace caravell::http
