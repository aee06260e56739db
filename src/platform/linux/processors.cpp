// usable_processor_count on Linux: the scheduler's affinity mask.
#include "platform/processors.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace caravell::platform {

unsigned usable_processor_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    // Reached, for one, when the kernel's mask is larger than cpu_set_t (EINVAL);
    // hardware_concurrency may give 0 for "unknown", hence the floor of 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace caravell::platform
