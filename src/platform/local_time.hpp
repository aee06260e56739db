// Local date and time texts.
#pragma once

#include <cstdint>
#include <string>

namespace caravell::platform {

/// `seconds` since 1970 in the machine's local time zone as "%Y-%m-%d %H:%M:%S".
std::string format_local_time(std::int64_t seconds);

} // namespace caravell::platform
