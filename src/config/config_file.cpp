// Loading, seeding and saving config.json: which file, when, and what a failure says.
#include "config/config_file.hpp"

#include "config/reader.hpp"
#include "platform/whole_file.hpp"

#include <optional>
#include <system_error>

namespace caravell::config {
namespace {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

} // namespace

Config load_config(const fs::path& base_dir) {
    const std::optional<std::string> text = platform::read_whole_file(base_dir / config_file_name);
    if (!text) {
        return Config{};
    }
    ReadResult result = read_config(*text);
    return result.config ? std::move(*result.config) : Config{};
}

void seed_config_file(const fs::path& base_dir, const fs::path& web_dir) noexcept {
    try {
        std::error_code ec;
        if (fs::equivalent(base_dir, web_dir, ec)) {
            return;
        }
        const fs::path target = base_dir / config_file_name;
        // Anything already there, even a dangling link or an entry that cannot be examined,
        // is left alone.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
            return;
        }
        if (const auto seed = platform::read_whole_file(web_dir / config_file_name)) {
            // A partial copy would only load as the defaults: create_file leaves none.
            platform::create_file(target, *seed);
        }
    } catch (...) {
        // Seeding is best effort; not even a failed allocation is worth reporting.
    }
}

SaveResult save_config(const fs::path& base_dir, const Config& config) {
    if (const auto ec =
            platform::replace_file(base_dir / config_file_name, format_config_pretty(config))) {
        return SaveResult{os_error_text(ec)};
    }
    return {};
}

} // namespace caravell::config
