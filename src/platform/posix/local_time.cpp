// format_local_time on POSIX: localtime_r and strftime.
#include "platform/local_time.hpp"

#include <ctime>

namespace caravell::platform {

// Breaks the time down in the local zone and formats it; a time that localtime_r cannot convert
// gives the fixed text of the epoch instead.
std::string format_local_time(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) {
        return "1970-01-01 00:00:00";
    }
    char text[64];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

} // namespace caravell::platform
