// Test helpers for the settings file: a private temporary folder and the immutable flag.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace caravell::test_support {

/// A fresh folder under the system's temporary directory, removed with everything in it.
class ConfigDir {
public:
    ConfigDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "caravell-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed: " << std::generic_category().message(errno);
        }
        path_ = pattern;
    }
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;
    ~ConfigDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const noexcept { return path_; }

    /// Writes `bytes` to the file `name` inside the folder, creating parent folders.
    void write(const std::filesystem::path& name, std::string_view bytes) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << file;
    }

    /// The bytes of the file `name` inside the folder; empty when it cannot be read.
    std::string read(const std::filesystem::path& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

/// Sets the immutable attribute on a file or folder (what `chattr +i` does) for the guard's
/// lifetime. Tests run as root, for whom permission bits do not make a file read-only; the
/// flag does. `active()` is false when the file system or the user cannot set it.
class ImmutableGuard {
public:
    explicit ImmutableGuard(std::filesystem::path path) : path_(std::move(path)) {
        active_ = set_flag(true, error_);
    }
    ImmutableGuard(const ImmutableGuard&) = delete;
    ImmutableGuard& operator=(const ImmutableGuard&) = delete;
    ~ImmutableGuard() {
        if (active_) {
            std::string ignored;
            set_flag(false, ignored);
        }
    }

    bool active() const noexcept { return active_; }
    /// Why the flag could not be set.
    const std::string& error() const noexcept { return error_; }

private:
    bool set_flag(bool on, std::string& error) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = std::generic_category().message(errno);
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!done) {
            error = std::generic_category().message(errno);
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path path_;
    bool active_ = false;
    std::string error_;
};

} // namespace caravell::test_support
