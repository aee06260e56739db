// How many processors the program may run on.
#pragma once

namespace caravell::platform {

/// The processors this process may be scheduled on, at least 1: its affinity mask where the
/// system tells it (so a program pinned with taskset counts only its own), else those online.
unsigned usable_processor_count();

} // namespace caravell::platform
