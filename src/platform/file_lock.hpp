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

    /// Takes the lock on `path` when no one else holds it, without waiting; creates the file
    /// when missing. Another holder, another process or another FileLock of this one, gives
    /// `std::errc::resource_unavailable_try_again`. A symbolic link in the file's place is
    /// never followed: its target is neither created nor locked, and the system's error is
    /// given, as for a file that cannot be opened or locked.
    static std::optional<FileLock> try_acquire(const std::filesystem::path& path,
                                               std::error_code& ec);

private:
    FileLock() = default;
    NativeFile handle_ = no_native_file;
};

} // namespace caravell::platform
