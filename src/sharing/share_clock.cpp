// The one place where the sharing server reads the clock, with the tests' offset.
#include "sharing/share_clock.hpp"

#include "platform/path_text.hpp"
#include "store/naming.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace caravell::sharing {
namespace {

std::optional<std::filesystem::path> offset_file() {
    // The program never changes its environment, so reading it from any thread is safe.
    const char* named = std::getenv("CARAVELL_TEST_CLOCK_FILE"); // NOLINT(concurrency-mt-unsafe)
    if (named == nullptr || *named == '\0') {
        return std::nullopt;
    }
    return platform::path_from_utf8(named);
}

std::int64_t offset_seconds(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    std::int64_t seconds = 0;
    const auto* end = text.data() + text.size();
    if (std::from_chars(text.data(), end, seconds).ec != std::errc{}) {
        return 0;
    }
    return seconds;
}

} // namespace

std::chrono::sys_seconds share_now() {
    static const auto file = offset_file();
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return file ? now + std::chrono::seconds(offset_seconds(*file)) : now;
}

} // namespace caravell::sharing
