// Fuzzes the configuration reader: no crash, and whatever it accepts survives a write and a
// second read unchanged.
#include "config/config.hpp"
#include "config/reader.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caravell::config;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = read_config(text);
    // Exactly one of the two holds: a refused text carries an error message, and an accepted one
    // carries none.
    require(first.config.has_value() != !first.error.empty());
    if (!first.config) {
        return 0;
    }
    // Both layouts are compared with the first reading, so a value that either one rounds or drops
    // shows up here.
    for (const auto& written :
         {format_config_compact(*first.config), format_config_pretty(*first.config)}) {
        const auto again = read_config(written);
        require(again.config.has_value());
        // Plain == would abort on a NaN that was read back correctly.
        require(same_number(again.config->storage_limit_gb, first.config->storage_limit_gb));
        require(
            same_number(again.config->file_expiration_hours, first.config->file_expiration_hours));
        require(again.config->max_upload_bytes == first.config->max_upload_bytes);
        require(again.config->bind_host == first.config->bind_host);
        require(again.config->port == first.config->port);
    }
    return 0;
}
