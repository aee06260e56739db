// Size and expiry texts.
#include "sharing/figure_words.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace caravell::sharing {
namespace {

// Turns byte counts and expiry times into short English texts. Sizes are scaled through these
// units, whose order matters: each step of 1024 moves one place on.
constexpr std::array<std::string_view, 5> byte_units = {"Bytes", "KB", "MB", "GB", "TB"};

} // namespace

std::string format_bytes(std::int64_t bytes) {
    // Must come before the test for 0 or less, which would turn -1 into "0 Bytes".
    if (bytes == -1) {
        return "Unlimited";
    }
    if (bytes <= 0) {
        return "0 Bytes";
    }
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The bound on `unit` stops at TB, so larger values just grow in number.
    while (value >= 1024.0 && unit + 1 < byte_units.size()) {
        // Scaling by a power of two is exact in binary, so 2048 becomes exactly 2 and passes the
        // whole-number test below.
        value *= 1.0 / 1024.0;
        ++unit;
    }
    // printf rounds the exact binary value half to even, so 1.005 (just below) gives 1.00.
    std::array<char, 48> buffer{};
    const char* format = value == std::floor(value) ? "%.0f" : "%.2f";
    const int length = std::snprintf(buffer.data(), buffer.size(), format, value);
    std::string text(buffer.data(), static_cast<std::size_t>(length));
    text += ' ';
    text += byte_units[unit];
    return text;
}

std::string expiration_label(std::int64_t expiry_seconds) {
    if (expiry_seconds <= 0) {
        return "disabled";
    }
    // Hours go first because their multiples also divide by 60: 7200 gives "2 hours", 5400 falls
    // through to "90 minutes".
    if (expiry_seconds % 3600 == 0) {
        if (expiry_seconds == 3600) {
            return "1 hour";
        }
        return std::to_string(expiry_seconds / 3600) + " hours";
    }
    if (expiry_seconds % 60 == 0) {
        return std::to_string(expiry_seconds / 60) + " minutes";
    }
    return std::to_string(expiry_seconds) + " seconds";
}

} // namespace caravell::sharing
