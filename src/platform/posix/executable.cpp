// executable_path on any POSIX system: POSIX has no call that tells it, so the program's argv[0]
// is followed as the shell that started it did.
#include "platform/executable.hpp"

#include "platform/detail/program_start.hpp"

namespace caravell::platform {

std::optional<std::filesystem::path> executable_path() {
    return detail::locate_started_program();
}

} // namespace caravell::platform
