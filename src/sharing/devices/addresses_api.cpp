// The addresses answer: the URLs of the sharing page, each with its QR code.
#include "sharing/devices/addresses_api.hpp"

#include "json/writer.hpp"
#include "platform/interface_addresses.hpp"
#include "sharing/devices/qr_matrix.hpp"
#include "sharing/devices/share_addresses.hpp"

namespace caravell::sharing {

http::Answer addresses_answer(const ShareContext& context) {
    // Read on every request: interfaces come and go while the server runs.
    const auto shared = share_addresses(context.bind_address.host, context.bind_address.port,
                                        platform::interface_addresses());
    json::Writer writer;
    writer.begin_record().key("addresses").begin_array();
    for (const auto& url : shared.urls) {
        const auto qr = qr_matrix(url);
        writer.begin_record()
            .member("url", url)
            .key("qr")
            .begin_record()
            .member("size", qr.size)
            .member("modules", qr.modules)
            .end_object()
            .end_object();
    }
    writer.end_array().member("local_only", shared.local_only).end_object();
    return http::json_answer(writer.take());
}

} // namespace caravell::sharing
