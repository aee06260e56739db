// The storage figures and upload limits, as compact JSON.
#include "sharing/browse/figures.hpp"

#include "json/writer.hpp"
#include "sharing/figure_words.hpp"
#include "sharing/uploads/bytes_in_use.hpp"
#include "store/accounting.hpp"

#include <algorithm>

namespace caravell::sharing {

// Builds two JSON answers from the share's context: storage use against the configured limit, and
// the upload limit under several keys. Both only read the context and write one record with
// json::Writer. In the storage answer "reserved" is worked out apart from the other figures, so
// "available" does not have it taken off.
http::Answer storage_report(const ShareContext& context) {
    const auto figures = store::storage_figures(context.store_index->total_size(),
                                                config::storage_limit_bytes(context.config));
    // The counter is signed: without the floor at 0, a passing -1 would turn into 2^64 - 1 in the
    // unsigned cast below.
    const auto receiving = std::max<std::int64_t>(context.quota_guard->receiving().load(), 0);
    const auto reserved = store::saturating_add(room_held_for_uploads(context),
                                                static_cast<std::uint64_t>(receiving));
    return http::json_answer(json::Writer()
                                 .begin_record()
                                 .member("used", figures.used)
                                 .member("total", figures.total)
                                 .member("available", figures.available)
                                 .member("percentage", figures.percentage)
                                 .member("reserved", reserved)
                                 .end_object()
                                 .take());
}

// One configured value, max_upload_bytes, fills each real limit here, so the entries cannot
// disagree.
http::Answer upload_limits(const ShareContext& context) {
    const auto limit = context.config.max_upload_bytes;
    const auto formatted = format_bytes(limit);
    json::Writer writer;
    writer.begin_record();
    for (const auto* key : {"upload_max_filesize", "post_max_size"}) {
        writer.key(key)
            .begin_record()
            .member("raw", formatted)
            .member("bytes", limit)
            .member("formatted", formatted)
            .end_object();
    }
    // No memory limit is reported: "n/a" and 0 bytes keep the entry in the same shape as the two
    // above.
    writer.key("memory_limit")
        .begin_record()
        .member("raw", "n/a")
        .member("bytes", 0)
        .member("formatted", "n/a")
        .end_object();
    writer.key("effective")
        .begin_record()
        .member("bytes", limit)
        .member("formatted", formatted)
        .end_object();
    return http::json_answer(writer.end_object().take());
}

} // namespace caravell::sharing
