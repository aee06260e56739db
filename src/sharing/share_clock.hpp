// The sharing server's clock: expiry, upload times and the resumable uploads' ages read it.
#pragma once

#include <chrono>

namespace caravell::sharing {

/// The current time to the second. When the environment variable CARAVELL_TEST_CLOCK_FILE
/// names a file at the first call, the whole seconds written in that file at each call (none,
/// or not a number, counts as 0) are added: the tests step the server's time that way.
std::chrono::sys_seconds share_now();

} // namespace caravell::sharing
