// How much memory the program may count on.
#pragma once

#include <cstdint>
#include <optional>

namespace caravell::platform {

/// The bytes of memory this process may use: the machine's physical memory, or less where the
/// system holds the process to a smaller share (a Linux control group's memory limit, as in a
/// container). Nothing when the system does not tell.
std::optional<std::uint64_t> usable_memory_bytes() noexcept;

} // namespace caravell::platform
