// Throughput of the multipart reader on a large part, on hostile near-delimiters and on many
// small parts, with a plain memchr scan of the same bytes as the peer it is measured against.
#include "http/bodies/multipart.hpp"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace caravell::http;

constexpr std::size_t chunk_bytes = 64 * 1024; // a typical socket read
// The boundary is stored without the two dashes that introduce each delimiter, so the body
// builders below add them. The reader gets this bare form.
constexpr std::string_view boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

// Does as little as possible per callback, so the time measured is mainly the reader's own.
class CountingHandler : public MultipartHandler {
public:
    std::size_t bytes = 0;
    std::size_t parts = 0;

    PartReading part_begin(const PartHeaders& headers) override {
        ++parts;
        // Only the part's file name decides the mode: bodies from file_body are streamed, while
        // the parts of many_parts_body are read as text fields.
        return headers.filename ? PartReading::stream : PartReading::text_field;
    }
    void part_data(std::span<const char> data) override { bytes += data.size(); }
    void part_end() override {}
    void item_failed(MultipartFailure) override {}
    void form_end() override {}
};

std::string file_body(const std::string& data) {
    return "--" + std::string(boundary) +
           "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"big.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           data + "\r\n--" + std::string(boundary) + "--\r\n";
}

const std::string& random_body() {
    // The static is built on the first call and shared afterwards, so the reader and its peer scan
    // the same bytes. That call is an argument evaluated before the timed loop, so building is not
    // timed.
    static const std::string body = [] {
        // The fixed seed gives the same body on every run, which keeps results comparable.
        std::mt19937_64 random(42);
        std::string data(64 * 1024 * 1024, '\0');
        // 64 MiB divides evenly by 8, so no zero tail remains. Random bytes hold a CR about once
        // in 256, or some 262,000 stops for the scan.
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            const auto word = random();
            std::memcpy(data.data() + i, &word, 8);
        }
        return file_body(data);
    }();
    return body;
}

const std::string& hostile_body() {
    static const std::string body = [] {
        // Each block is 41 bytes, as long as a true delimiter with its CR LF and dashes. It agrees
        // for 40 bytes and differs only in the last, 'Z' instead of 'W'.
        const std::string near = "\r\n--" + std::string(boundary.substr(0, boundary.size() - 1));
        std::string data;
        while (data.size() < 16 * 1024 * 1024) {
            data += near;
            data += 'Z';
        }
        return file_body(data);
    }();
    return body;
}

const std::string& many_parts_body() {
    static const std::string body = [] {
        std::string out;
        for (int i = 0; i < 10'000; ++i) {
            out += "--" + std::string(boundary) +
                   "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue " +
                   std::to_string(i) + "\r\n";
        }
        return out + "--" + std::string(boundary) + "--\r\n";
    }();
    return body;
}

void read_body(benchmark::State& state, const std::string& body) {
    // Each iteration starts a fresh reader and handler, and their construction counts towards the
    // time.
    for (auto _ : state) {
        MultipartReader reader{std::string(boundary)};
        CountingHandler handler;
        // The last chunk may be short: 150,000 bytes would arrive as 65,536, 65,536 and 18,928.
        // Chunk edges ignore the content, so a delimiter can be split between two feeds.
        for (std::size_t from = 0; from < body.size(); from += chunk_bytes) {
            reader.feed(std::span<const char>(body).subspan(
                            from, std::min(chunk_bytes, body.size() - from)),
                        handler);
        }
        reader.finish(handler);
        benchmark::DoNotOptimize(handler.bytes);
    }
    // The rate counts the whole body, headers and delimiters included. The peer uses the same
    // formula, so the two can be divided.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The peer: finding every CR of the body with memchr, the least any delimiter search must do.
void memchr_scan(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        std::size_t found = 0;
        const char* at = body.data();
        const char* const end = body.data() + body.size();
        while (const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(end - at))) {
            ++found;
            // Resuming one past the hit ends the loop even when the CR is the last byte: the
            // remaining length is then 0 and memchr returns null.
            at = static_cast<const char*>(cr) + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ReaderLargePart(benchmark::State& state) {
    read_body(state, random_body());
}
void BM_MemchrLargePart(benchmark::State& state) {
    memchr_scan(state, random_body());
}
void BM_ReaderHostile(benchmark::State& state) {
    read_body(state, hostile_body());
}
void BM_MemchrHostile(benchmark::State& state) {
    memchr_scan(state, hostile_body());
}
void BM_ReaderManyParts(benchmark::State& state) {
    read_body(state, many_parts_body());
}

// RatioReporter looks rates up by these function names, so renaming one of a pair drops its ratio
// line.
BENCHMARK(BM_ReaderLargePart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLargePart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderHostile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrHostile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderManyParts)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each reader figure as a ratio to its memchr peer.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                // A later run of the same function overwrites the earlier rate, so with
                // repetitions the median, reported after the single runs, is what stays.
                rates_[run.run_name.function_name] = rate->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* name : {"LargePart", "Hostile"}) {
            // Indexing inserts 0 for a benchmark that did not run, for instance when a filter left
            // it out. The test below then skips the ratio.
            const double reader = rates_["BM_Reader" + std::string(name)];
            const double peer = rates_["BM_Memchr" + std::string(name)];
            if (reader > 0 && peer > 0) {
                std::printf("%-10s reader %.2f GB/s, memchr %.2f GB/s, ratio %.2f\n", name,
                            reader / 1e9, peer / 1e9, reader / peer);
            }
        }
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    // Must come before the run, because it takes the library's own flags out of argv.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
