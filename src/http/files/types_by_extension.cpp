// Lookup in the generated extension-to-media-type table.
#include "http/files/types_by_extension.hpp"

#include "http/files/types_by_extension_table.hpp"
#include "text/ascii.hpp"

#include <algorithm>
#include <cstddef>

namespace caravell::http {
namespace {

using detail::mime_rows;
using detail::MimeRow;

// Checked at compile time, so an unsorted table fails the build. Rows with equal extensions pass,
// since neither is less than the other.
static_assert(std::is_sorted(mime_rows.begin(), mime_rows.end(),
                             [](const MimeRow& a, const MimeRow& b) {
                                 return a.extension < b.extension;
                             }),
              "binary search needs the rows sorted by extension");

// Orders a lower-case table key against the query as if the query were lower-cased too.
bool key_before_query(std::string_view key, std::string_view query) {
    for (std::size_t i = 0; i < key.size() && i < query.size(); ++i) {
        const auto k = static_cast<unsigned char>(key[i]);
        // Bytes compare as unsigned, as string_view's own ordering does; with signed chars a
        // non-ASCII query could break the search order.
        const auto q = static_cast<unsigned char>(text::ascii_lower(query[i]));
        if (k != q) {
            return k < q;
        }
    }
    // With no difference in the shared part the shorter text sorts first: key "htm" is before
    // query "HTML" because 3 < 4.
    return key.size() < query.size();
}

} // namespace

std::string_view mime_type_for_extension(std::string_view extension) noexcept {
    // Finds the first row not ordered before the query, hence the first of several equal
    // extensions.
    const auto row =
        std::partition_point(mime_rows.begin(), mime_rows.end(), [&](const MimeRow& r) {
            return key_before_query(r.extension, extension);
        });
    // The search gives only a position, so an unknown extension lands on a neighbouring row or the
    // end.
    if (row != mime_rows.end() && text::iequals(row->extension, extension)) {
        return row->type;
    }
    return "application/octet-stream";
}

} // namespace caravell::http
