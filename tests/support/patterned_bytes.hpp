// Test data whose every block differs, so that a lost, repeated or shifted block shows.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

/// `size` bytes that differ from position to position with a period longer than any buffer.
inline std::string patterned_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    }
    return bytes;
}

} // namespace test_support
