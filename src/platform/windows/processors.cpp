// usable_processor_count on Windows: the process's affinity mask.
#include "platform/processors.hpp"

#include <algorithm>
#include <bit>
#include <thread>
#include <windows.h>

namespace caravell::platform {

// Counts the set bits of the process's affinity mask: a mask of 0b1011 gives 3. Without a usable
// mask the hardware's count stands in.
unsigned usable_processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    }
    // hardware_concurrency may return 0 for unknown; the result stays at least 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace caravell::platform
