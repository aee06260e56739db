// Checks that the cross-built libraries work in a Windows exe: ICU's properties and case
// mapping without a data file, three codecs, Boost.JSON, and an Asio listener that a client
// on the host reaches. Prints one line per check and exits 1 when any fails.
#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {

// Starts true and is only ever cleared, by report(); main() turns it into the exit code.
bool all_passed = true;

void report(const char* name, bool passed, const std::string& detail = {}) {
    std::printf("%s %s%s%s\n", passed ? "PASS" : "FAIL", name, detail.empty() ? "" : ": ",
                detail.c_str());
    // Flushing each line lets a reader on a pipe see it at once, even while a later check is
    // blocked.
    std::fflush(stdout);
    all_passed = all_passed && passed;
}

std::string hex(std::string_view bytes) {
    std::string out;
    // Taking each byte as unsigned char keeps 0xC4 from being sign-extended to ffffffc4 where char
    // is signed.
    for (const unsigned char c : bytes) {
        // Two hex digits, a space and the terminating NUL fill the four bytes exactly.
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02x ", c);
        out += buffer;
    }
    return out;
}

void check_icu() {
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name asks for the root locale, so the result does not depend on the
    // machine's language settings.
    UCaseMap* map = ucasemap_open("", 0, &status);
    char lowered[16] = {};
    const char capital_i_with_dot[] = "\xC4\xB0";
    const int32_t length =
        ucasemap_utf8ToLower(map, lowered, sizeof lowered, capital_i_with_dot, 2, &status);
    ucasemap_close(map);
    // The two input bytes should become three, 69 cc 87. A length of zero or less gives an empty
    // view, which fails the comparison.
    const std::string_view result(lowered, length > 0 ? static_cast<std::size_t>(length) : 0);
    // The full mapping: i followed by U+0307 COMBINING DOT ABOVE.
    report("icu lower-cases U+0130 to i U+0307", U_SUCCESS(status) && result == "i\xCC\x87",
           hex(result) + u_errorName(status));
    report("icu U+0663 is a decimal digit of value 3",
           u_charType(0x0663) == U_DECIMAL_DIGIT_NUMBER && u_charDigitValue(0x0663) == 3);
    report("icu U+3000 is White_Space, U+200B is not",
           u_isUWhiteSpace(0x3000) && !u_isUWhiteSpace(0x200B));
}

// Repetitive lines with a changing number, 82890 bytes in all, so that each codec has something to
// shrink.
std::string sample_text() {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "caravell shares one folder over HTTP " + std::to_string(i) + "\n";
    }
    return text;
}

void check_codecs() {
    const std::string text = sample_text();

    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(text.size())));
    // Holds the buffer's capacity going in and the compressed length coming out; uncompress()
    // needs the latter, so it must run second, and && skips it if compress() fails.
    uLongf packed_size = static_cast<uLongf>(packed.size());
    std::string unpacked(text.size(), '\0');
    uLongf unpacked_size = static_cast<uLongf>(unpacked.size());
    bool ok = compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()),
                       static_cast<uLong>(text.size())) == Z_OK &&
              uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpacked_size, packed.data(),
                         packed_size) == Z_OK;
    // The size comparison makes sure the data really shrank, which equality after the round trip
    // alone would not show.
    report("zlib round trip", ok && unpacked == text && packed_size < text.size(), zlibVersion());

    packed.assign(BrotliEncoderMaxCompressedSize(text.size()), 0);
    std::size_t brotli_size = packed.size();
    // Clearing the buffer removes the text zlib left there, so this check cannot pass on an
    // earlier codec's output.
    unpacked.assign(text.size(), '\0');
    std::size_t brotli_unpacked = unpacked.size();
    ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                               &brotli_size, packed.data()) == BROTLI_TRUE &&
         BrotliDecoderDecompress(brotli_size, packed.data(), &brotli_unpacked,
                                 reinterpret_cast<uint8_t*>(unpacked.data())) ==
             BROTLI_DECODER_RESULT_SUCCESS;
    report("brotli round trip", ok && unpacked == text && brotli_size < text.size());

    packed.assign(ZSTD_compressBound(text.size()), 0);
    const std::size_t zstd_size =
        ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3);
    unpacked.assign(text.size(), '\0');
    // ZSTD_compress returns either a size or an error code in the same type, so it must be tested
    // before it serves as a length.
    const std::size_t zstd_unpacked =
        ZSTD_isError(zstd_size)
            ? 0
            : ZSTD_decompress(unpacked.data(), unpacked.size(), packed.data(), zstd_size);
    report("zstd round trip",
           !ZSTD_isError(zstd_size) && zstd_unpacked == text.size() && unpacked == text,
           ZSTD_versionString());
}

void check_json() {
    boost::system::error_code ec;
    // With ec passed in, a syntax error is reported through it instead of thrown. The check below
    // tests ec first, so the members are read only after a successful parse.
    const auto value = boost::json::parse(R"({"port": 8080, "limit": 10.5})", ec);
    report("boost.json parses",
           !ec && value.at("port").as_int64() == 8080 && value.at("limit").as_double() == 10.5);
}

// Answers one HTTP request on 127.0.0.1, on a port the system picks, then returns.
void check_listener() {
    namespace asio = boost::asio;
    using asio::ip::tcp;
    asio::io_context io;
    // Port 0 lets the system choose a free port; local_endpoint() then tells which one it was.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::printf("listening on %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    // The port must be out before accept() blocks, since a client cannot know where to connect
    // without it.
    std::fflush(stdout);
    tcp::socket socket(io);
    acceptor.accept(socket);
    std::string request;
    boost::system::error_code ec;
    // Reads up to the blank line that ends the headers. The buffer may also hold bytes that came
    // after it, so the check below looks only at the start of the request.
    asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", ec);
    // Content-Length must match the body: "hello from asio" is 15 bytes.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\nhello from asio";
    asio::write(socket, asio::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    report("asio answered one request", !ec && request.starts_with("GET / HTTP/1.1\r\n"));
}

} // namespace

int main() {
    check_icu();
    check_codecs();
    check_json();
    // Comes last because it waits without a time limit for a client; the other results are printed
    // by then.
    check_listener();
    return all_passed ? 0 : 1;
}
