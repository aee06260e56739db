// Content decoding over zlib (gzip, deflate), brotli and zstd streaming decoders.
#include "http/bodies/body_decoder.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <bit>
#include <brotli/decode.h>
#include <climits>
#include <cstdint>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace caravell::http {
namespace detail {

/// How one decoding step ended.
enum class StepState {
    need_input,  ///< all input consumed and all output it allows delivered
    output_full, ///< the output block is full; call again (possibly with no input)
    too_large,   ///< the stream announces more than may be decoded
    error,       ///< the data is invalid; see `Codec::error()`
};

struct StepResult {
    std::size_t produced = 0;
    StepState state = StepState::need_input;
};

/// One decoder library behind a common step function.
class Codec {
public:
    Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    virtual ~Codec() = default;

    /// Decodes from the front of `input`, advancing it past what was consumed, into `out`.
    virtual StepResult step(std::span<const char>& input, std::span<char> out) = 0;

    /// True when the data fed so far ends exactly at the end of a complete stream.
    virtual bool at_end() const noexcept = 0;

    /// Why the last step failed.
    const std::string& error() const noexcept { return error_; }

protected:
    StepResult failed(std::string reason) {
        error_ = std::move(reason);
        return {0, StepState::error};
    }

private:
    std::string error_;
};

} // namespace detail

namespace {

using detail::StepResult;
using detail::StepState;

constexpr std::size_t block_bytes = 16 * 1024;

// HTTP zstd senders must keep the window at or below 8 MiB (RFC 9659); allowing more only as
// far as the output limit needs keeps a tiny frame from making the decoder reserve its 128 MiB
// default. A frame that gives its content size uses that size as its window, so a frame over
// this bound announces either more content than the limit or more memory than we grant.
int zstd_window_log_max(std::size_t output_limit) noexcept {
    constexpr int http_window_log = 23;
    constexpr int library_default_window_log = 27;
    return std::clamp(static_cast<int>(std::bit_width(output_limit)), http_window_log,
                      library_default_window_log);
}

const auto* as_bytes(const char* p) noexcept {
    return reinterpret_cast<const std::uint8_t*>(p);
}

auto* as_bytes(char* p) noexcept {
    return reinterpret_cast<std::uint8_t*>(p);
}

// A zlib-wrapped (RFC 1950) stream starts with a compression-method byte naming deflate with a
// window of at most 32 KiB, and a flag byte that makes the pair a multiple of 31.
bool starts_zlib_header(unsigned char cmf, unsigned char flg) noexcept {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

class ZlibCodec final : public detail::Codec {
public:
    enum class Wrapper { gzip, deflate };

    explicit ZlibCodec(Wrapper wrapper) : wrapper_(wrapper) {
        if (wrapper_ == Wrapper::gzip) {
            initialize(16 + MAX_WBITS);
        }
    }

    ~ZlibCodec() override {
        if (initialized_) {
            inflateEnd(&stream_);
        }
    }

    StepResult step(std::span<const char>& input, std::span<char> out) override {
        if (!initialized_) {
            if (!init_error_.empty()) {
                return failed(init_error_);
            }
            if (!choose_deflate_wrapper(input)) {
                return {0, StepState::need_input};
            }
            if (!initialized_) {
                return failed(init_error_);
            }
        }
        std::size_t produced = 0;
        if (!head_.empty()) {
            std::span<const char> head(head_);
            const auto result = run(head, out);
            head_.erase(0, head_.size() - head.size());
            if (result.state != StepState::need_input) {
                return result;
            }
            produced = result.produced;
        }
        auto result = run(input, out.subspan(produced));
        result.produced += produced;
        return result;
    }

    bool at_end() const noexcept override { return ended_ && head_.empty(); }

private:
    void initialize(int window_bits) {
        if (inflateInit2(&stream_, window_bits) == Z_OK) {
            initialized_ = true;
        } else {
            init_error_ = "cannot start the zlib decoder";
        }
    }

    // Deflate bodies come both zlib-wrapped and raw; the first two bytes tell which. Returns
    // false while fewer than two bytes have arrived (they are kept for later).
    bool choose_deflate_wrapper(std::span<const char>& input) {
        if (head_.size() + input.size() < 2) {
            head_.append(input.data(), input.size());
            input = {};
            return false;
        }
        const auto first = static_cast<unsigned char>(head_.empty() ? input[0] : head_[0]);
        const auto second = static_cast<unsigned char>(head_.empty() ? input[1] : input[0]);
        initialize(starts_zlib_header(first, second) ? MAX_WBITS : -MAX_WBITS);
        return true;
    }

    StepResult run(std::span<const char>& input, std::span<char> out) {
        std::size_t produced = 0;
        for (;;) {
            if (ended_) {
                if (input.empty()) {
                    return {produced, StepState::need_input};
                }
                // Another gzip member may follow the first; anything after a deflate stream
                // is garbage.
                if (wrapper_ != Wrapper::gzip) {
                    return failed("invalid deflate data: bytes after the end of the stream");
                }
                inflateReset(&stream_);
                ended_ = false;
            }
            if (produced == out.size()) {
                return {produced, StepState::output_full};
            }
            const auto in_given = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
            const auto out_given =
                static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
            // zlib's API is not const-correct; it never writes through next_in.
            stream_.next_in = const_cast<Bytef*>(as_bytes(input.data()));
            stream_.avail_in = in_given;
            stream_.next_out = as_bytes(out.data() + produced);
            stream_.avail_out = out_given;
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t consumed = in_given - stream_.avail_in;
            input = input.subspan(consumed);
            produced += out_given - stream_.avail_out;
            switch (rc) {
            case Z_STREAM_END:
                ended_ = true;
                continue;
            case Z_OK:
                if (input.empty() && stream_.avail_out > 0) {
                    return {produced, StepState::need_input};
                }
                continue;
            case Z_BUF_ERROR:
                // No progress was possible: the decoder waits for input it has not been given.
                if (input.empty()) {
                    return {produced, StepState::need_input};
                }
                return failed(describe("the decoder made no progress"));
            case Z_NEED_DICT:
                return failed(describe("a preset dictionary is required"));
            default:
                return failed(describe(stream_.msg != nullptr ? stream_.msg : "corrupt data"));
            }
        }
    }

    std::string describe(std::string_view detail) const {
        return std::string(wrapper_ == Wrapper::gzip ? "invalid gzip data: "
                                                     : "invalid deflate data: ") +
               std::string(detail);
    }

    Wrapper wrapper_;
    z_stream stream_{};
    bool initialized_ = false;
    bool ended_ = false;
    std::string head_; // the first deflate byte, until the second one shows the wrapper
    std::string init_error_;
};

class BrotliCodec final : public detail::Codec {
public:
    BrotliCodec() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}

    ~BrotliCodec() override {
        if (state_ != nullptr) {
            BrotliDecoderDestroyInstance(state_);
        }
    }

    StepResult step(std::span<const char>& input, std::span<char> out) override {
        if (state_ == nullptr) {
            return failed("cannot start the brotli decoder");
        }
        std::size_t produced = 0;
        for (;;) {
            if (ended_) {
                if (input.empty()) {
                    return {produced, StepState::need_input};
                }
                return failed("invalid brotli data: bytes after the end of the stream");
            }
            if (produced == out.size()) {
                return {produced, StepState::output_full};
            }
            std::size_t available_in = input.size();
            const std::uint8_t* next_in = as_bytes(input.data());
            std::size_t available_out = out.size() - produced;
            std::uint8_t* next_out = as_bytes(out.data() + produced);
            const auto rc = BrotliDecoderDecompressStream(state_, &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
            input = input.subspan(input.size() - available_in);
            produced = out.size() - available_out;
            switch (rc) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                ended_ = true;
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return {produced, StepState::need_input};
            default:
                return failed(std::string("invalid brotli data: ") +
                              describe(BrotliDecoderGetErrorCode(state_)));
            }
        }
    }

    bool at_end() const noexcept override { return ended_; }

private:
    // The library names its errors like "_ERROR_FORMAT_PADDING_1"; make that readable.
    static std::string describe(BrotliDecoderErrorCode code) {
        std::string name = BrotliDecoderErrorString(code);
        name.erase(0, name.find_first_not_of('_'));
        std::replace(name.begin(), name.end(), '_', ' ');
        return text::ascii_lower(name);
    }

    BrotliDecoderState* state_;
    bool ended_ = false;
};

class ZstdCodec final : public detail::Codec {
public:
    explicit ZstdCodec(std::size_t output_limit) : context_(ZSTD_createDCtx()) {
        if (context_ != nullptr) {
            ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax,
                                   zstd_window_log_max(output_limit));
        }
    }

    ~ZstdCodec() override { ZSTD_freeDCtx(context_); }

    StepResult step(std::span<const char>& input, std::span<char> out) override {
        if (context_ == nullptr) {
            return failed("cannot start the zstd decoder");
        }
        std::size_t produced = 0;
        for (;;) {
            // Calling the decoder without input when it holds nothing back would only reset
            // its idea of where the frame stands.
            if (input.empty() && !may_hold_output_) {
                return {produced, StepState::need_input};
            }
            if (produced == out.size()) {
                return {produced, StepState::output_full};
            }
            ZSTD_inBuffer in{input.data(), input.size(), 0};
            ZSTD_outBuffer o{out.data() + produced, out.size() - produced, 0};
            const std::size_t rc = ZSTD_decompressStream(context_, &o, &in);
            if (ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge) {
                return {produced, StepState::too_large};
            }
            if (ZSTD_isError(rc) != 0U) {
                return failed(std::string("invalid zstd data: ") + ZSTD_getErrorName(rc));
            }
            input = input.subspan(in.pos);
            produced += o.pos;
            may_hold_output_ = o.pos == o.size;
            if (in.pos == 0 && o.pos == 0) {
                if (input.empty()) {
                    return {produced, StepState::need_input};
                }
                return failed("invalid zstd data: the decoder made no progress");
            }
            started_ = true;
            // 0 means a frame has been decoded and flushed completely.
            frame_complete_ = rc == 0;
        }
    }

    bool at_end() const noexcept override { return started_ && frame_complete_; }

private:
    ZSTD_DCtx* context_;
    bool started_ = false;
    bool frame_complete_ = false;
    bool may_hold_output_ = false;
};

std::unique_ptr<detail::Codec> make_codec(ContentCoding coding, std::size_t output_limit) {
    switch (coding) {
    case ContentCoding::br:
        return std::make_unique<BrotliCodec>();
    case ContentCoding::gzip:
        return std::make_unique<ZlibCodec>(ZlibCodec::Wrapper::gzip);
    case ContentCoding::deflate:
        return std::make_unique<ZlibCodec>(ZlibCodec::Wrapper::deflate);
    case ContentCoding::zstd:
        return std::make_unique<ZstdCodec>(output_limit);
    case ContentCoding::identity:
        break;
    }
    return nullptr;
}

std::string_view coding_name(ContentCoding coding) noexcept {
    switch (coding) {
    case ContentCoding::br:
        return "brotli";
    case ContentCoding::gzip:
        return "gzip";
    case ContentCoding::deflate:
        return "deflate";
    case ContentCoding::zstd:
        return "zstd";
    case ContentCoding::identity:
        break;
    }
    return "identity";
}

} // namespace

ContentCoding content_coding_of(std::string_view content_encoding) noexcept {
    const auto value = text::trim_ows(content_encoding);
    if (text::iequals(value, "br")) {
        return ContentCoding::br;
    }
    if (text::iequals(value, "gzip")) {
        return ContentCoding::gzip;
    }
    if (text::iequals(value, "deflate")) {
        return ContentCoding::deflate;
    }
    if (text::iequals(value, "zstd")) {
        return ContentCoding::zstd;
    }
    return ContentCoding::identity;
}

BodyDecoder BodyDecoder::for_encoding(std::string_view content_encoding, std::size_t output_limit) {
    return BodyDecoder(content_coding_of(content_encoding), output_limit);
}

BodyDecoder::BodyDecoder(ContentCoding coding, std::size_t output_limit)
    : codec_(make_codec(coding, output_limit)), coding_(coding), output_limit_(output_limit) {
    if (codec_ != nullptr) {
        scratch_.resize(block_bytes);
    }
}

BodyDecoder::BodyDecoder(BodyDecoder&&) noexcept = default;
BodyDecoder& BodyDecoder::operator=(BodyDecoder&&) noexcept = default;
BodyDecoder::~BodyDecoder() = default;

DecodeStatus BodyDecoder::fail(DecodeStatus status, std::string reason) {
    status_ = status;
    error_ = std::move(reason);
    return status_;
}

DecodeStatus BodyDecoder::feed(std::span<const char> input, std::string& output) {
    if (status_ != DecodeStatus::ok) {
        return status_;
    }
    // Never hand out more than one byte past the limit: that byte is what proves the excess.
    const auto room = [this](std::size_t wanted) {
        const std::size_t left = output_limit_ - decoded_bytes_;
        return left >= wanted ? wanted : left + 1;
    };
    if (codec_ == nullptr) {
        const std::size_t taken = room(input.size());
        output.append(input.data(), taken);
        decoded_bytes_ += taken;
        return decoded_bytes_ > output_limit_ ? fail(DecodeStatus::limit_exceeded, {}) : status_;
    }
    for (;;) {
        const auto block = std::span<char>(scratch_).first(room(scratch_.size()));
        const auto result = codec_->step(input, block);
        output.append(block.data(), result.produced);
        decoded_bytes_ += result.produced;
        if (decoded_bytes_ > output_limit_) {
            return fail(DecodeStatus::limit_exceeded, {});
        }
        if (result.state == StepState::too_large) {
            return fail(DecodeStatus::limit_exceeded, {});
        }
        if (result.state == StepState::error) {
            return fail(DecodeStatus::malformed, codec_->error());
        }
        if (result.state == StepState::need_input) {
            return status_;
        }
    }
}

DecodeStatus BodyDecoder::finish(std::string& output) {
    if (feed({}, output) != DecodeStatus::ok) {
        return status_;
    }
    if (codec_ != nullptr && !codec_->at_end()) {
        return fail(DecodeStatus::malformed,
                    "truncated " + std::string(coding_name(coding_)) + " data");
    }
    return status_;
}

} // namespace caravell::http
