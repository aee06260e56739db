// ShareContext: what every request of one run of the sharing server shares.
#pragma once

#include "config/config.hpp"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

namespace caravell::sharing {

class ShareContext {
public:
    ShareContext(std::filesystem::path base_dir, std::filesystem::path web_dir)
        : base_dir(std::move(base_dir)), web_dir(std::move(web_dir)),
          upload_dir(this->base_dir / "uploads") {}

    const std::filesystem::path base_dir;
    const std::filesystem::path web_dir;
    /// The store root.
    const std::filesystem::path upload_dir;

    /// A copy of the settings in force; the lock is held only while copying.
    config::Config config() const {
        const std::shared_lock lock(config_mutex_);
        return config_;
    }

    /// Replaces the settings; done once, before the first request is accepted.
    void set_config(const config::Config& config) {
        const std::unique_lock lock(config_mutex_);
        config_ = config;
    }

private:
    mutable std::shared_mutex config_mutex_;
    config::Config config_;
};

} // namespace caravell::sharing
