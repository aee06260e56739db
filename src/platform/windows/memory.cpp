// usable_memory_bytes on Windows: GlobalMemoryStatusEx.
#include "platform/memory.hpp"

#include "platform/detail/windows_io.hpp"

namespace caravell::platform {

// Gives the total physical memory, not what is free now, or nothing when the query fails.
std::optional<std::uint64_t> usable_memory_bytes() noexcept {
    MEMORYSTATUSEX status{};
    // The call fails unless dwLength is set first.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.ullTotalPhys);
}

} // namespace caravell::platform
