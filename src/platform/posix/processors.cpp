// usable_processor_count on any POSIX system: the processors online, since POSIX has no call
// that tells a process its affinity.
#include "platform/processors.hpp"

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace caravell::platform {

unsigned usable_processor_count() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
        return static_cast<unsigned>(online);
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace caravell::platform
