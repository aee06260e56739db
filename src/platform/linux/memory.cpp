// usable_memory_bytes on Linux: the physical pages, and the memory limit of the process's
// control group (cgroup v2, or v1's memory controller) where one is set.
#include "platform/memory.hpp"

#include "platform/whole_file.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>

namespace caravell::platform {
namespace {

std::optional<std::uint64_t> number_in(const std::filesystem::path& file) {
    const auto text = read_whole_file(file);
    std::uint64_t number = 0;
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), number).ec != std::errc{}) {
        return std::nullopt; // missing, or "max": no limit
    }
    return number;
}

/// The lowest memory limit of the control groups this process belongs to; nothing when none
/// sets one.
std::optional<std::uint64_t> control_group_limit() {
    // Lines "ID:CONTROLLERS:PATH": the unified hierarchy (v2) has no controllers listed.
    const auto groups = read_whole_file("/proc/self/cgroup").value_or("");
    std::optional<std::uint64_t> lowest;
    for (std::string_view rest = groups; !rest.empty();) {
        const auto end = std::min(rest.find('\n'), rest.size());
        const auto line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) {
            continue;
        }
        const auto controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        std::optional<std::uint64_t> limit;
        if (controllers.empty()) {
            limit = number_in("/sys/fs/cgroup" + path + "/memory.max");
        } else if (controllers == "memory") {
            limit = number_in("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
        }
        if (limit) {
            lowest = std::min(*limit, lowest.value_or(std::numeric_limits<std::uint64_t>::max()));
        }
    }
    return lowest;
}

} // namespace

std::optional<std::uint64_t> usable_memory_bytes() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        return std::nullopt;
    }
    const auto physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    try {
        return std::min(physical, control_group_limit().value_or(physical));
    } catch (...) {
        return physical; // only allocation can throw here
    }
}

} // namespace caravell::platform
