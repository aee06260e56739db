// Fuzzes the multipart reader: the same body cut into chunks of fuzzed sizes must give the same
// parts and values as the body fed whole, within the reader's bounds, and never crash.
#include "http/bodies/multipart.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using caravell::http::MultipartFailure;
using caravell::http::MultipartHandler;
using caravell::http::MultipartLimits;
using caravell::http::MultipartReader;
using caravell::http::PartHeaders;
using caravell::http::PartReading;

constexpr std::string_view boundary = "AaB03x";

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Records the events with each part's data joined, and checks the order of the events.
class Recorder : public MultipartHandler {
public:
    explicit Recorder(std::size_t max_text_field_bytes) : max_text_(max_text_field_bytes) {}

    std::vector<std::string> events;
    bool form_ended = false;

    PartReading part_begin(const PartHeaders& headers) override {
        require(!form_ended && !in_part_);
        in_part_ = true;
        data_.clear();
        events.push_back("begin:" + headers.name +
                         (headers.filename ? "|" + *headers.filename : "") + "|" +
                         headers.content_type);
        // Let the headers choose the reading, so that all three are exercised.
        if (headers.name == "d") {
            text_ = false;
            return PartReading::discard;
        }
        text_ = !headers.filename.has_value();
        return text_ ? PartReading::text_field : PartReading::stream;
    }
    void part_data(std::span<const char> bytes) override {
        require(!form_ended && in_part_ && !bytes.empty());
        data_.append(bytes.data(), bytes.size());
        require(!text_ || data_.size() <= max_text_);
    }
    void part_end() override {
        require(!form_ended && in_part_);
        in_part_ = false;
        events.push_back("data:" + data_);
    }
    void item_failed(MultipartFailure reason) override {
        require(!form_ended);
        in_part_ = false; // the data of a failed part depends on the chunks: drop it
        events.push_back("failed:" + std::to_string(static_cast<int>(reason)));
    }
    void form_end() override {
        require(!form_ended && !in_part_);
        form_ended = true;
        events.push_back("end");
    }

private:
    std::size_t max_text_;
    bool in_part_ = false;
    bool text_ = false;
    std::string data_;
};

std::vector<std::string> read(std::string_view body, const std::vector<std::size_t>& sizes,
                              const MultipartLimits& limits) {
    MultipartReader reader{std::string(boundary), limits};
    Recorder recorder{limits.max_text_field_bytes};
    const std::size_t most_held =
        2 + limits.max_header_bytes + 4 + std::string_view("\r\n--").size() + boundary.size();
    std::size_t from = 0;
    for (std::size_t i = 0; from < body.size(); ++i) {
        const std::size_t size = sizes.empty() ? body.size() : sizes[i % sizes.size()];
        const std::size_t taken = std::min(size, body.size() - from);
        reader.feed(std::span<const char>(body.data() + from, taken), recorder);
        from += taken;
        require(reader.buffered_bytes() <= most_held);
    }
    reader.finish(recorder);
    require(recorder.form_ended && reader.ended());
    return recorder.events;
}

} // namespace

// Input: one byte n, then n % 8 chunk sizes (each byte + 1), one byte of options, then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // Whatever comes back from an arbitrary content type must be a boundary that reads back.
    if (const auto found = caravell::http::multipart_boundary(input)) {
        require(caravell::http::multipart_boundary("multipart/form-data; boundary=\"" + *found +
                                                   "\"") == found);
    }

    if (input.empty()) {
        return 0;
    }
    const std::size_t count = static_cast<unsigned char>(input[0]) % 8;
    input.remove_prefix(1);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count && !input.empty(); ++i) {
        sizes.push_back(static_cast<unsigned char>(input[0]) + std::size_t{1});
        input.remove_prefix(1);
    }
    MultipartLimits limits;
    if (!input.empty()) {
        if ((static_cast<unsigned char>(input[0]) & 1) != 0) {
            // Small limits, so that short inputs reach them.
            limits.max_header_bytes = 64;
            limits.max_text_field_bytes = 16;
        }
        input.remove_prefix(1);
    }

    const auto whole = read(input, {}, limits);
    require(read(input, sizes, limits) == whole);
    require(read(input, {1}, limits) == whole);
    return 0;
}
