// How many processors the program may run on.
#pragma once

namespace caravell::platform {

/// The processors this process may be scheduled on (its affinity mask, so a program pinned
/// with taskset counts only its own), at least 1.
unsigned usable_processor_count();

} // namespace caravell::platform
