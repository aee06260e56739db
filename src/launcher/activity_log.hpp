// The launcher's short in-memory history of events, shown by the launcher page.
#pragma once

#include "launcher/wording.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace caravell::launcher {

/// Most lines the log keeps; older lines are dropped first.
inline constexpr std::size_t activity_log_capacity = 500;

/// Ordered lines, oldest first, at most `activity_log_capacity` of them.
class ActivityLog {
public:
    /// Starts with the ready line, which carries no timestamp.
    ActivityLog() { lines_.emplace_back(wording::launcher_ready); }

    /// Appends a line as it is, dropping the oldest line when the log is full.
    void append(std::string line);

    const std::deque<std::string>& lines() const noexcept { return lines_; }

private:
    std::deque<std::string> lines_;
};

/// Appends "[local time] message", the time formatted "%Y-%m-%d %H:%M:%S".
void add_log(ActivityLog& log, std::string_view message,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace caravell::launcher
