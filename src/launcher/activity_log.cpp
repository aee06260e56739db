// ActivityLog: a capped list of timestamped lines.
#include "launcher/activity_log.hpp"

#include "platform/local_time.hpp"

namespace caravell::launcher {

// Keeps the history bounded: add_log puts a local-time stamp before a message and passes the line
// to append, which drops from the front once 500 is exceeded.
void ActivityLog::append(std::string line) {
    lines_.push_back(std::move(line));
    if (lines_.size() > activity_log_capacity) {
        lines_.pop_front();
    }
}

void add_log(ActivityLog& log, std::string_view message,
             std::chrono::system_clock::time_point now) {
    // Drops the fraction: 12:00:05.9 is stamped 12:00:05.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string line = "[";
    line += platform::format_local_time(seconds);
    line += "] ";
    line += message;
    log.append(std::move(line));
}

} // namespace caravell::launcher
