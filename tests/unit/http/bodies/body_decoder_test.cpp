// Tests of the streaming body decoder: round trips, the size cap, truncated and corrupt input.
#include "http/bodies/body_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace caravell::http {
namespace {

// The size cap for the tests that do not choose their own. It equals 2 * 1024 * 1024 and bounds
// the decoded output, not the compressed input.
constexpr std::size_t launcher_limit_bytes = 2'097'152;
// As a piece size this always exceeds what is left of the body, so the minimum taken in decode()
// is the remainder and the body goes in with a single feed.
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();

// Brotli streams made once with the brotli command-line tool (quality 11); the test links no
// brotli encoder. `brotli_pattern` holds pattern_text(200000), `brotli_zeros` 10,000,000 zeros.
constexpr std::array<unsigned char, 273> brotli_pattern = {
    0x53, 0x3f, 0x0d, 0x83, 0x7f, 0x06, 0xc6, 0xe9, 0xac, 0x83, 0x48, 0x9c, 0x0f, 0x28, 0x01, 0x4e,
    0x32, 0x22, 0xc5, 0x78, 0x34, 0x54, 0xc9, 0xfd, 0x0f, 0x0c, 0x00, 0x80, 0x10, 0x24, 0x81, 0x47,
    0x5c, 0x85, 0x66, 0xe1, 0x16, 0x9d, 0xdb, 0x36, 0x75, 0x0e, 0x95, 0x34, 0x08, 0x28, 0x1a, 0xb9,
    0xe7, 0x33, 0x8c, 0xed, 0xbe, 0x14, 0xb2, 0x2f, 0x58, 0xa3, 0xd8, 0x94, 0x1e, 0xcb, 0x84, 0x0c,
    0xe3, 0x5d, 0x7b, 0xe0, 0xce, 0x03, 0x44, 0xbf, 0x79, 0x85, 0xec, 0x77, 0xa7, 0x09, 0xe5, 0x0a,
    0x6c, 0xdc, 0xb3, 0xfb, 0x81, 0xed, 0xaa, 0xd9, 0x92, 0xf9, 0xba, 0xc3, 0x89, 0xcf, 0x67, 0x02,
    0x47, 0xa3, 0xc6, 0xb2, 0x27, 0xb8, 0x52, 0x6b, 0x3f, 0x5e, 0x6c, 0x26, 0x88, 0x7f, 0x3a, 0x5c,
    0x6a, 0x27, 0x93, 0xf5, 0x3f, 0x14, 0xaa, 0xf6, 0x36, 0x18, 0xc3, 0xc0, 0x6c, 0xd6, 0x05, 0x33,
    0xb9, 0xee, 0xc6, 0xca, 0x23, 0xac, 0xd5, 0x39, 0xbf, 0x0f, 0x27, 0xbb, 0xca, 0x52, 0x22, 0xbd,
    0x5d, 0xac, 0x8c, 0xd8, 0x74, 0x2a, 0x95, 0xce, 0x36, 0xb2, 0x72, 0xf1, 0x8e, 0x4c, 0x29, 0xeb,
    0x9a, 0x3c, 0xfc, 0xe6, 0x54, 0xb7, 0x8e, 0x28, 0x1f, 0xbb, 0xe3, 0x62, 0x06, 0xd7, 0x6d, 0x62,
    0x18, 0x31, 0x83, 0x6f, 0x6a, 0xa1, 0x43, 0xff, 0xac, 0xcc, 0x1d, 0xa9, 0xf0, 0x69, 0xfe, 0xa0,
    0x19, 0xb1, 0xf8, 0x7d, 0xad, 0x4a, 0xb0, 0xe7, 0xb2, 0x46, 0x23, 0x47, 0xc2, 0xa7, 0xcf, 0x89,
    0xc3, 0xba, 0xf9, 0x92, 0xd9, 0xaa, 0xed, 0x81, 0xfb, 0x73, 0x1c, 0xb6, 0x42, 0x79, 0xc2, 0xe9,
    0x3d, 0x5b, 0x61, 0xde, 0x8f, 0x38, 0xe0, 0x0c, 0xef, 0x71, 0xc5, 0x0f, 0x87, 0xc8, 0x1c, 0x97,
    0xda, 0x50, 0xd6, 0x0a, 0xec, 0x85, 0x2e, 0xbb, 0x63, 0x0d, 0xf9, 0xee, 0x47, 0x8a, 0x02, 0x0c,
    0x24, 0xa1, 0xe7, 0x53, 0x6d, 0xb9, 0xd1, 0x6e, 0x16, 0x34, 0x15, 0x71, 0x1e, 0x02, 0x12, 0x02,
    0x24,
};

// At 14 bytes this stream falls below the 64-byte threshold in the bomb test and is exempt from
// its check for unread input: one 16-byte piece already holds all of it.
constexpr std::array<unsigned char, 14> brotli_zeros = {
    0x9f, 0x7f, 0x96, 0x98, 0xf8, 0x27, 0x00, 0xe2, 0xb1, 0x40, 0x20, 0xc7, 0x11, 0x13,
};

// Has to decode to exactly the `json` text in round_trips(). Changing that text means producing
// this stream again.
constexpr std::array<unsigned char, 17> brotli_json = {
    0x0f, 0x06, 0x80, 0x7b, 0x22, 0x70, 0x6f, 0x72, 0x74,
    0x22, 0x3a, 0x39, 0x30, 0x30, 0x30, 0x7d, 0x03,
};

// Passes the length explicitly, since compressed data may contain zero bytes and a constructor
// taking just the pointer would stop at the first one.
template <std::size_t N>
std::string bytes_of(const std::array<unsigned char, N>& array) {
    return {reinterpret_cast<const char*>(array.data()), array.size()};
}

// Compressible but not trivial: a period of 251 bytes covering most byte values.
std::string pattern_text(std::size_t size) {
    // The result must stay identical to what brotli_pattern was compressed from, so a change to
    // the formula calls for a new stream.
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Since (i + 251)^2 and i^2 leave the same remainder, the text repeats every 251 bytes: i
        // = 16 gives 256 % 251 = 5, and i = 267 gives 5 again.
        text[i] = static_cast<char>((i * i) % 251);
    }
    return text;
}

// `window_bits` as for deflateInit2: 15 zlib-wrapped, -15 raw, 16 + 15 gzip.
std::string zlib_compress(std::string_view data, int window_bits) {
    // Zero-initialisation matters: null allocator fields tell zlib to use its default allocator,
    // and deflateInit2 reads them.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the wrapper and level chosen above, so it is asked for after
    // initialisation. With that much room the single Z_FINISH call below can complete the stream;
    // with less it would return Z_OK and leave the body cut short.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    // zlib declares its input pointer without const by default but does not write through it, so
    // the cast is sound.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trims the buffer from its upper bound to the bytes really written. Left in place, the spare
    // zeros would count as data after the end of the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Adding 16 to the window bits selects the gzip header and trailer: 16 + 15 = 31.
std::string gzip(std::string_view data) {
    return zlib_compress(data, 16 + MAX_WBITS);
}
std::string zlib_deflate(std::string_view data) {
    return zlib_compress(data, MAX_WBITS);
}
// A negative value means no header and no checksum, so the decoder has to recognise this form from
// the deflate data itself.
std::string raw_deflate(std::string_view data) {
    return zlib_compress(data, -MAX_WBITS);
}

// One frame that states its content size, as ZSTD_compress and the zstd tool write it.
std::string zstd_frame(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const auto size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    // ZSTD_compress returns either a size or an error code in the same integer, so it is checked
    // before the value serves as a length.
    EXPECT_EQ(ZSTD_isError(size), 0U);
    out.resize(size);
    return out;
}

// A frame written by a streaming encoder that did not know the size in advance; `window_log`
// 0 keeps the level's default window.
std::string zstd_streamed(std::string_view data, int window_log = 0) {
    // The context carries the parameters and the unfinished frame from one call to the next, so
    // the window has to be set before the first compression call.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (window_log != 0) {
        ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
    }
    std::string out(ZSTD_compressBound(data.size()) + 1024, '\0');
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    ZSTD_inBuffer input{data.data(), data.size(), 0};
    // Continue first: ending on the first call would tell the encoder the content size.
    EXPECT_EQ(ZSTD_isError(ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue)), 0U);
    // The frame is ended with an empty input because the data has already been consumed. A return
    // value of 0 means that everything is flushed; a larger one would mean bytes still waiting for
    // output space.
    ZSTD_inBuffer none{nullptr, 0, 0};
    EXPECT_EQ(ZSTD_compressStream2(context, &output, &none, ZSTD_e_end), 0U);
    ZSTD_freeCCtx(context);
    out.resize(output.pos);
    return out;
}

// What one run of decode() leaves behind. The tests compare `fed_bytes` with the body size to see
// whether decoding stopped early.
struct Decoded {
    DecodeStatus status = DecodeStatus::ok;
    std::string output;
    std::string error;
    std::size_t fed_bytes = 0; // input handed over before decoding stopped
};

// Feeds `body` in pieces of `piece` bytes, stops at the first failure, then finishes.
Decoded decode(ContentCoding coding, std::string_view body,
               std::size_t limit = launcher_limit_bytes, std::size_t piece = whole) {
    BodyDecoder decoder(coding, limit);
    Decoded result;
    // An empty body never enters the loop, so the decoder sees finish() with no feed before it.
    while (result.fed_bytes < body.size() && decoder.status() == DecodeStatus::ok) {
        const auto next = std::min(piece, body.size() - result.fed_bytes);
        decoder.feed({body.data() + result.fed_bytes, next}, result.output);
        // Counts the piece that caused a failure as well, since it was handed over in full before
        // the status changed.
        result.fed_bytes += next;
    }
    // Called after a failed feed too: the decoder then returns its earlier status, which
    // FailureIsFinal checks on its own.
    result.status = decoder.finish(result.output);
    result.error = decoder.error();
    // The output starts empty here, so the decoder's own count must equal its length. Every test
    // that goes through this helper checks the counter this way.
    EXPECT_EQ(decoder.decoded_bytes(), result.output.size());
    return result;
}

// Owns its body, so the forms remain valid after the text they were made from is gone.
struct Encoded {
    const char* name;
    ContentCoding coding;
    std::string body;
};

// `text` in every compressed form the decoder reads. `brotli` is the same text compressed by the
// brotli tool (the test links no encoder); empty leaves brotli out.
std::vector<Encoded> compressed_forms(std::string_view text, std::string brotli = {}) {
    // Deflate appears twice under one coding because the header value does not say whether the
    // zlib wrapper is present. The decoder has to tell the two apart from the data.
    std::vector<Encoded> forms = {
        {"gzip", ContentCoding::gzip, gzip(text)},
        {"deflate zlib", ContentCoding::deflate, zlib_deflate(text)},
        {"deflate raw", ContentCoding::deflate, raw_deflate(text)},
        {"zstd with content size", ContentCoding::zstd, zstd_frame(text)},
        {"zstd streamed", ContentCoding::zstd, zstd_streamed(text)},
    };
    // Brotli can take part just where a stored stream of suitable content exists, because the
    // others are compressed on the spot from `text`.
    if (!brotli.empty()) {
        forms.push_back({"br", ContentCoding::br, std::move(brotli)});
    }
    return forms;
}

TEST(ContentCodingOf, NamesTheFourCodingsInAnyCase) {
    struct Case {
        std::string_view header;
        ContentCoding coding;
    };
    // The name must match as a whole once surrounding blanks are removed and case is ignored.
    // Prefixes, aliases such as x-gzip, lists and values with parameters all fall back to
    // identity, which means the body is passed on undecoded, not refused.
    const std::array cases = {
        Case{"gzip", ContentCoding::gzip},
        Case{"GZIP", ContentCoding::gzip},
        Case{"GZip", ContentCoding::gzip},
        Case{" gzip\t", ContentCoding::gzip},
        Case{"br", ContentCoding::br},
        Case{"BR", ContentCoding::br},
        Case{"deflate", ContentCoding::deflate},
        Case{"Deflate", ContentCoding::deflate},
        Case{"zstd", ContentCoding::zstd},
        Case{"ZSTD", ContentCoding::zstd},
        Case{"identity", ContentCoding::identity},
        Case{"", ContentCoding::identity},
        Case{"x-gzip", ContentCoding::identity},
        Case{"gzip, br", ContentCoding::identity},
        Case{"compress", ContentCoding::identity},
        Case{"gzi", ContentCoding::identity},
        Case{"brotli", ContentCoding::identity},
        Case{"zstd;q=1", ContentCoding::identity},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_coding_of(c.header), c.coding) << '"' << c.header << '"';
    }
}

struct RoundTrip {
    const char* name;
    ContentCoding coding;
    std::string body;
    std::string expected;
};

std::vector<RoundTrip> round_trips() {
    // Must stay the same text that brotli_json encodes.
    const std::string json = R"({"port":9000})";
    const auto big = pattern_text(200'000);
    // Besides plain bodies the list holds concatenations: two gzip members or two zstd frames form
    // one valid body whose outputs are joined, so the end of the first is not the end of the data.
    // Empty content is also valid, and even then the compressed form has bytes of its own.
    return {
        {"gzip json", ContentCoding::gzip, gzip(json), json},
        {"gzip 200 kB", ContentCoding::gzip, gzip(big), big},
        {"gzip empty", ContentCoding::gzip, gzip(""), ""},
        {"gzip two members", ContentCoding::gzip, gzip("abc") + gzip(json), "abc" + json},
        {"deflate zlib json", ContentCoding::deflate, zlib_deflate(json), json},
        {"deflate zlib 200 kB", ContentCoding::deflate, zlib_deflate(big), big},
        {"deflate raw json", ContentCoding::deflate, raw_deflate(json), json},
        {"deflate raw 200 kB", ContentCoding::deflate, raw_deflate(big), big},
        {"deflate raw empty", ContentCoding::deflate, raw_deflate(""), ""},
        {"zstd json", ContentCoding::zstd, zstd_frame(json), json},
        {"zstd 200 kB", ContentCoding::zstd, zstd_frame(big), big},
        {"zstd streamed 200 kB", ContentCoding::zstd, zstd_streamed(big), big},
        {"zstd two frames", ContentCoding::zstd, zstd_frame("abc") + zstd_frame(json),
         "abc" + json},
        {"br json", ContentCoding::br, bytes_of(brotli_json), json},
        {"br 200 kB", ContentCoding::br, bytes_of(brotli_pattern), big},
        {"identity", ContentCoding::identity, json, json},
        {"identity empty", ContentCoding::identity, "", ""},
    };
}

TEST(BodyDecoder, RoundTripsHoweverTheBodyIsSplit) {
    for (const auto& c : round_trips()) {
        // A piece of 1 splits every header, block and trailer at each possible place, and 7 cuts
        // at offsets that do not line up with powers of two. Together they show that the decoder
        // keeps partial fields between feeds.
        for (const std::size_t piece : {whole, std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
            const auto result = decode(c.coding, c.body, launcher_limit_bytes, piece);
            EXPECT_EQ(result.status, DecodeStatus::ok)
                << c.name << ", piece " << piece << ": " << result.error;
            // The comparison is wrapped in EXPECT_TRUE so that a failure does not print two texts
            // of 200 kB.
            EXPECT_TRUE(result.output == c.expected) << c.name << ", piece " << piece;
            EXPECT_TRUE(result.error.empty()) << c.name;
        }
    }
}

// Output comes in fixed blocks and the libraries hold output back when a block fills; bodies
// that end just before, on and just after buffer-like sizes must still come out whole.
TEST(BodyDecoder, RoundTripsSizesAroundBufferBoundaries) {
    for (const std::size_t base : {std::size_t{4096}, std::size_t{16384}, std::size_t{65536}}) {
        // Gives 49 sizes around each base: for 4096 these run from 4072 to 4120.
        for (std::size_t size = base - 24; size <= base + 24; ++size) {
            // Runs of zeros compress to very little, so the input is used up long before the
            // output has been delivered. A decoder that stopped as soon as its input was empty
            // would lose the tail.
            for (const auto& c : compressed_forms(std::string(size, '\0'))) {
                const auto result = decode(c.coding, c.body);
                EXPECT_EQ(result.status, DecodeStatus::ok)
                    << c.name << ", " << size << ": " << result.error;
                EXPECT_EQ(result.output.size(), size) << c.name;
            }
        }
    }
}

TEST(BodyDecoder, ForEncodingReadsTheHeaderValue) {
    const std::string json = R"({"a":1})";
    const auto compressed = gzip(json);
    std::string output;
    // The mixed case shows that the factory applies the same matching as content_coding_of.
    auto decoder = BodyDecoder::for_encoding("GZip", launcher_limit_bytes);
    EXPECT_EQ(decoder.feed(compressed, output), DecodeStatus::ok);
    EXPECT_EQ(decoder.finish(output), DecodeStatus::ok);
    EXPECT_EQ(output, json);

    // Unknown codings pass the bytes through untouched, compressed or not.
    for (const auto* header : {"identity", "", "x-gzip", "gzip, br"}) {
        std::string raw;
        auto identity = BodyDecoder::for_encoding(header, launcher_limit_bytes);
        // Compressed bytes are used as input on purpose: had the decoder recognised gzip by its
        // content instead of the header, the output would differ.
        EXPECT_EQ(identity.feed(compressed, raw), DecodeStatus::ok) << header;
        EXPECT_EQ(identity.finish(raw), DecodeStatus::ok) << header;
        EXPECT_EQ(raw, compressed) << header;
    }
}

TEST(BodyDecoder, AppendsToWhatTheOutputAlreadyHolds) {
    std::string output = "kept:";
    // The limit equals the three decoded bytes. If the five bytes already in `output` counted
    // towards it, this feed would fail.
    BodyDecoder decoder(ContentCoding::zstd, 3);
    EXPECT_EQ(decoder.feed(zstd_frame("abc"), output), DecodeStatus::ok);
    EXPECT_EQ(decoder.finish(output), DecodeStatus::ok);
    EXPECT_EQ(output, "kept:abc");
    EXPECT_EQ(decoder.decoded_bytes(), 3U);
}

TEST(BodyDecoder, CompressionBombsStopJustPastTheLimit) {
    // Ten million zeros are nearly five times the cap of 2,097,152 bytes.
    auto cases = compressed_forms(std::string(10'000'000, '\0'), bytes_of(brotli_zeros));
    // Identity does not expand anything, yet the cap applies to it as well: 3,000,000 bytes are
    // refused.
    cases.push_back({"identity", ContentCoding::identity, std::string(3'000'000, '{')});
    for (const auto& c : cases) {
        for (const std::size_t piece : {whole, std::size_t{16}}) {
            const auto result = decode(c.coding, c.body, launcher_limit_bytes, piece);
            EXPECT_EQ(result.status, DecodeStatus::limit_exceeded) << c.name << ", " << piece;
            // One byte beyond the cap is the permitted overshoot. It is how a body that is too
            // long is told from one that ends exactly at the limit.
            EXPECT_LE(result.output.size(), launcher_limit_bytes + 1) << c.name << ", " << piece;
            // The status says everything in this case; a reason text is kept for malformed input.
            EXPECT_TRUE(result.error.empty()) << c.name;
            // 2 MiB of zeros take a fraction of each body (the brotli one is a single block).
            if (piece != whole && c.body.size() > 64) {
                // With 16-byte pieces the failure must show while input is still left. Reading to
                // the end would mean the whole body was expanded or skipped after the cap was
                // reached.
                EXPECT_LT(result.fed_bytes, c.body.size())
                    << c.name << ": decoding goes on after the limit";
            }
        }
    }
}

TEST(BodyDecoder, FailureIsFinal) {
    const auto bomb = gzip(std::string(100'000, 'x'));
    BodyDecoder decoder(ContentCoding::gzip, 1000);
    std::string output;
    // The size is recorded after this first failure, and later calls are compared with it to show
    // that they append nothing.
    ASSERT_EQ(decoder.feed(bomb, output), DecodeStatus::limit_exceeded);
    const auto size = output.size();
    EXPECT_EQ(decoder.feed(bomb, output), DecodeStatus::limit_exceeded);
    EXPECT_EQ(decoder.finish(output), DecodeStatus::limit_exceeded);
    EXPECT_EQ(output.size(), size);

    BodyDecoder broken(ContentCoding::zstd, 1000);
    // Shares `output` with the decoder above. This input fails before producing any byte, so the
    // recorded size still holds at the end.
    ASSERT_EQ(broken.feed(std::string_view("not zstd"), output), DecodeStatus::malformed);
    const auto reason = broken.error();
    // A valid frame does not revive a failed decoder, and the first reason is kept rather than
    // replaced.
    EXPECT_EQ(broken.feed(zstd_frame("fine"), output), DecodeStatus::malformed);
    EXPECT_EQ(broken.finish(output), DecodeStatus::malformed);
    EXPECT_EQ(broken.error(), reason);
    EXPECT_EQ(output.size(), size);
}

TEST(BodyDecoder, ExactlyTheLimitIsAcceptedAndOneByteMoreIsNot) {
    const auto text = pattern_text(200'000);
    auto cases = compressed_forms(text, bytes_of(brotli_pattern));
    cases.push_back({"identity", ContentCoding::identity, text});
    for (const auto& c : cases) {
        // Feeding 3 bytes at a time makes the limit fall in the middle of a run of feeds, so the
        // count has to carry over from one to the next.
        for (const std::size_t piece : {whole, std::size_t{3}}) {
            const auto at_limit = decode(c.coding, c.body, text.size(), piece);
            EXPECT_EQ(at_limit.status, DecodeStatus::ok) << c.name << ": " << at_limit.error;
            EXPECT_TRUE(at_limit.output == text) << c.name;
            const auto over = decode(c.coding, c.body, text.size() - 1, piece);
            EXPECT_EQ(over.status, DecodeStatus::limit_exceeded) << c.name;
            // With a limit of 199,999 the output holds 200,000 bytes, the limit plus the one byte
            // that proves the excess.
            EXPECT_EQ(over.output.size(), text.size()) << c.name;
        }
    }
    // A limit of zero is a real limit, not a way to switch the check off: empty content passes and
    // a single byte does not.
    EXPECT_EQ(decode(ContentCoding::gzip, gzip(""), 0).status, DecodeStatus::ok);
    EXPECT_EQ(decode(ContentCoding::identity, "x", 0).status, DecodeStatus::limit_exceeded);
}

TEST(BodyDecoder, TruncatedStreamsAreFoundAtFinish) {
    // The brotli stream holds a longer run of the pattern; cut short, it is incomplete all the
    // same.
    for (const auto& c : compressed_forms(pattern_text(50'000), bytes_of(brotli_pattern))) {
        // The cuts range from no input at all to a body lacking its last byte. For gzip and zlib
        // that last byte belongs to the trailer, so the content may be complete while the stream
        // is not.
        const auto& body = c.body;
        for (const std::size_t keep :
             {std::size_t{0}, std::size_t{1}, body.size() / 2, body.size() - 1}) {
            // The decoder is driven directly because decode() returns just the final status, and
            // here the result of the feed matters separately.
            BodyDecoder decoder(c.coding, launcher_limit_bytes);
            std::string output;
            // A feed cannot know whether more input will follow, so an incomplete stream is still
            // ok at this point. finish() is what turns it into an error, which makes calling it
            // necessary for noticing a cut body.
            EXPECT_EQ(decoder.feed({body.data(), keep}, output), DecodeStatus::ok)
                << c.name << ", " << keep << " bytes: " << decoder.error();
            EXPECT_EQ(decoder.finish(output), DecodeStatus::malformed)
                << c.name << ", " << keep << " bytes";
            EXPECT_NE(decoder.error().find("truncated"), std::string::npos)
                << c.name << ": " << decoder.error();
        }
    }
}

TEST(BodyDecoder, CorruptStreamsAreMalformedWithAReason) {
    const std::string json = R"({"port":9000,"bind_host":"0.0.0.0"})";
    // Takes the body by value, so the caller's copy stays intact for the next row. XOR with a
    // non-zero constant changes the byte whatever it was.
    auto flipped = [](std::string body, std::size_t at) {
        body[at] = static_cast<char>(body[at] ^ 0x55);
        return body;
    };
    const auto gz = gzip(json);
    const auto zs = zstd_frame(json);
    struct Case {
        const char* name;
        ContentCoding coding;
        std::string body;
    };
    // A gzip member ends with four bytes of CRC and four of length, so size - 8 hits the checksum
    // and size - 1 the length; a zlib stream ends with its checksum. Eight 0xFF bytes are no valid
    // zlib header, and read as raw deflate they select the reserved block type 3. The rows with
    // appended bytes show that data after a complete stream is an error, unless it starts another
    // gzip member or zstd frame.
    const std::array cases = {
        Case{"gzip of plain text", ContentCoding::gzip, json},
        Case{"gzip with a wrong CRC", ContentCoding::gzip, flipped(gz, gz.size() - 8)},
        Case{"gzip with a wrong length", ContentCoding::gzip, flipped(gz, gz.size() - 1)},
        Case{"gzip followed by garbage", ContentCoding::gzip, gz + "garbage!"},
        Case{"zlib with a wrong checksum", ContentCoding::deflate,
             flipped(zlib_deflate(json), zlib_deflate(json).size() - 1)},
        Case{"deflate followed by bytes", ContentCoding::deflate, raw_deflate(json) + "xyz"},
        Case{"deflate of invalid blocks", ContentCoding::deflate, std::string(8, '\xFF')},
        Case{"zstd of plain text", ContentCoding::zstd, json},
        Case{"zstd with a broken magic", ContentCoding::zstd, flipped(zs, 0)},
        Case{"zstd followed by garbage", ContentCoding::zstd, zs + "garbage!"},
        Case{"br of invalid blocks", ContentCoding::br, std::string(8, '\xFF')},
        Case{"br followed by a byte", ContentCoding::br, bytes_of(brotli_json) + "x"},
    };
    for (const auto& c : cases) {
        // Fed byte by byte, appended garbage arrives in a later call than the end of the stream,
        // so the decoder has to remember that it had finished.
        for (const std::size_t piece : {whole, std::size_t{1}}) {
            const auto result = decode(c.coding, c.body, launcher_limit_bytes, piece);
            EXPECT_EQ(result.status, DecodeStatus::malformed) << c.name << ", " << piece;
            EXPECT_FALSE(result.error.empty()) << c.name;
        }
    }
}

TEST(BodyDecoder, ZstdFramesAskingForAHugeWindowAreRefusedAsTooLarge) {
    // A window log of 26 makes the frame ask for 2^26 bytes, or 64 MiB, although the content is 13
    // bytes. It is written by the streaming helper because an encoder that knows the size would
    // shrink the window to fit.
    const auto frame = zstd_streamed(R"({"port":9000})", 26);
    const auto result = decode(ContentCoding::zstd, frame);
    // The frame is well-formed, so the refusal counts as a limit and not as malformed input. The
    // empty output shows that it comes before any content is decoded.
    EXPECT_EQ(result.status, DecodeStatus::limit_exceeded);
    EXPECT_TRUE(result.output.empty());
}

TEST(BodyDecoder, ZlibStreamsNeedingADictionaryAreMalformed) {
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
    const std::string dictionary = "port bind_host";
    // The dictionary has to be set before the first deflate call, because the zlib header records
    // a flag and the dictionary's checksum.
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    // Not const, so that data() yields a writable pointer and the zlib input needs no const_cast.
    std::string json = R"({"port":9000})";
    std::string out(256, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(json.data());
    stream.avail_in = static_cast<uInt>(json.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);

    const auto result = decode(ContentCoding::deflate, out);
    EXPECT_EQ(result.status, DecodeStatus::malformed);
    // The reason must name the dictionary, so that this case can be told from a corrupt stream.
    EXPECT_NE(result.error.find("dictionary"), std::string::npos) << result.error;
}

TEST(BodyDecoder, KeepsItsStateWhenMoved) {
    const auto text = pattern_text(40'000);
    const auto body = gzip(text);
    BodyDecoder first(ContentCoding::gzip, launcher_limit_bytes);
    std::string output;
    // Stops halfway, so the decoder holds a partly read stream and its history window when it is
    // moved.
    ASSERT_EQ(first.feed({body.data(), body.size() / 2}, output), DecodeStatus::ok);
    // zlib's inflate state keeps a pointer back to its z_stream, so a move has to leave that
    // structure at the same address; copying it elsewhere would make the next call fail.
    BodyDecoder second = std::move(first);
    // The length is written as a difference so that the two halves add up to the whole body for
    // odd sizes too.
    ASSERT_EQ(second.feed({body.data() + body.size() / 2, body.size() - body.size() / 2}, output),
              DecodeStatus::ok);
    EXPECT_EQ(second.finish(output), DecodeStatus::ok);
    // Comparing the full text shows that nothing was lost or repeated across the move.
    EXPECT_TRUE(output == text);
}

} // namespace
} // namespace caravell::http
