// Following symbolic links by hand, for files replaced through a link.
#pragma once

#include <filesystem>
#include <system_error>

namespace caravell::platform::detail {

// As many link hops as Linux follows before it reports a loop.
inline constexpr int max_link_hops = 40;

/// The path a chain of symbolic links ends at; relative links count from their own folder.
/// A loop is left for the following open to report.
inline std::filesystem::path follow_links(std::filesystem::path path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) || ec) {
            return path;
        }
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) {
            return path;
        }
        path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
    }
    return path;
}

} // namespace caravell::platform::detail
