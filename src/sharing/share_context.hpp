// ShareContext: what every request of one run of the sharing server shares.
#pragma once

#include "config/config.hpp"

#include <filesystem>
#include <string>

namespace caravell::sharing {

/// Set once when the server starts and never changed while it runs, so requests read it
/// without a lock.
struct ShareContext {
    ShareContext(std::filesystem::path base, std::filesystem::path web, config::Config settings,
                 std::string machine)
        : base_dir(std::move(base)), web_dir(std::move(web)), upload_dir(base_dir / "uploads"),
          config(std::move(settings)), machine_name(std::move(machine)) {}

    const std::filesystem::path base_dir;
    const std::filesystem::path web_dir;
    /// The store root.
    const std::filesystem::path upload_dir;
    /// The settings in force for this run.
    const config::Config config;
    /// This machine's host name, one of the names the server may be reached by.
    const std::string machine_name;
};

} // namespace caravell::sharing
