// An exclusive lock on a file, held by one process at a time.
#pragma once

#include "platform/native_handles.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace caravell::platform {

/// Holds an exclusive lock on a lock file until destroyed. Move-only.
class FileLock {
public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    /// Creates `path` if needed and waits (blocking the thread) until this process holds the
    /// lock on it. Gives the error when the file cannot be opened or locked.
    static std::optional<FileLock> acquire(const std::filesystem::path& path, std::error_code& ec);

private:
    FileLock() = default;
    NativeFile handle_ = no_native_file;
};

} // namespace caravell::platform
