// A file that grows by appending, kept on disk after it is closed: a resumable upload's bytes.
#pragma once

#include "platform/native_handles.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace caravell::platform {

/// An existing file open for appending. Move-only; closes on destruction and leaves the file.
class AppendFile {
public:
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    /// Opens the existing file `path` for appending; a missing file is an error, never created.
    static std::optional<AppendFile> open(const std::filesystem::path& path, std::error_code& ec);

    /// Appends all of `bytes`.
    std::error_code write(std::span<const char> bytes) noexcept;

private:
    AppendFile() = default;
    void close() noexcept;

    NativeFile handle_ = no_native_file;
};

} // namespace caravell::platform
