// A file opened for reading, with the metadata that answers and validators need.
#pragma once

#include "platform/native_handles.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace caravell::platform {

/// Modification time as seconds and nanoseconds since 1970; negative seconds lie before 1970.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

/// A regular file open for reading. Move-only; closes on destruction.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    /// Opens `path` when it names a regular file (following links); a directory, a missing
    /// path or any other failure gives the error.
    static std::optional<ReadOnlyFile> open(const std::filesystem::path& path, std::error_code& ec);

    std::uint64_t size() const noexcept { return size_; }
    FileTime modified() const noexcept { return modified_; }
    NativeFile native_handle() const noexcept { return handle_; }

private:
    NativeFile handle_ = no_native_file;
    std::uint64_t size_ = 0;
    FileTime modified_;
};

/// Reads up to `buffer.size()` bytes of `file` from `offset` without moving any file position,
/// so several readers may share the file. 0 means the file ends at `offset`; a failure gives 0
/// and sets `ec`.
std::size_t read_at(const ReadOnlyFile& file, std::uint64_t offset, std::span<char> buffer,
                    std::error_code& ec) noexcept;

} // namespace caravell::platform
