// TempDir: a fresh directory for one test, with helpers to fill it, removed at the end.
#pragma once

#include "support/platform_files.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

/// A directory created empty under the system's temporary directory and removed, with
/// everything in it, when the object goes away.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("caravell-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec) && !ec) {
                path_ = std::move(candidate);
                return;
            }
        }
        throw std::runtime_error("could not create a temporary directory");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    /// The directory itself.
    const std::filesystem::path& path() const { return path_; }

    /// Writes `bytes` to `relative` (creating missing folders) and, when given, sets its
    /// modification time to `modified`. Returns the full path. Throws when any step fails, so
    /// that a test never runs on a world it did not build.
    std::filesystem::path write_file(const std::filesystem::path& relative, std::string_view bytes,
                                     std::optional<std::chrono::sys_seconds> modified = {}) const {
        auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        {
            std::ofstream out(full, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                throw std::runtime_error("could not write " + full.string());
            }
        }
        if (modified) {
            set_modified(relative, *modified);
        }
        return full;
    }

    /// The bytes of the file `relative`; empty when it cannot be read.
    std::string read_file(const std::filesystem::path& relative) const {
        std::ifstream in(path_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    /// Creates the folder `relative` and any missing parents. Returns the full path.
    std::filesystem::path make_folder(const std::filesystem::path& relative) const {
        auto full = path_ / relative;
        std::filesystem::create_directories(full);
        return full;
    }

    /// Sets the modification time of `relative` (following links) to `modified`.
    void set_modified(const std::filesystem::path& relative,
                      std::chrono::sys_seconds modified) const {
        set_modified_time(path_ / relative, modified);
    }

private:
    std::filesystem::path path_;
};

} // namespace test_support
