// ReadOnlyFile on Windows: CreateFileW shared for reading, writing and deleting, so that files
// being downloaded can still be replaced, deleted and expired, as on POSIX systems.
#include "platform/file.hpp"

#include "platform/detail/windows_io.hpp"

#include <algorithm>
#include <utility>

namespace caravell::platform {
namespace {

// Opens files on disk for reading and reads them by position. `open` fills in the handle, size and
// modification time once, and they are not refreshed if the file changes later. `read_at` takes
// its offset from the caller with each call, so no read relies on where an earlier one ended. The
// handle has a single owner: moves leave `no_native_file` behind, and the destructor closes what
// remains.
FileTime file_time_of(const FILETIME& time) {
    constexpr std::uint64_t ticks_per_second = 10'000'000;
    const auto ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // FILETIME counts 100 ns ticks, so the remainder within a second times 100 gives nanoseconds:
    // 1,234,567 ticks become 123,456,700. The largest result, 999,999,900, fits 32 bits.
    return {detail::seconds_since_1970(time),
            static_cast<std::uint32_t>(ticks % ticks_per_second * 100)};
}

} // namespace

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, no_native_file)), size_(other.size_),
      modified_(other.modified_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        // The handle held so far is closed first, as overwriting it would leak it.
        if (handle_ != no_native_file) {
            ::CloseHandle(handle_);
        }
        handle_ = std::exchange(other.handle_, no_native_file);
        size_ = other.size_;
        modified_ = other.modified_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != no_native_file) {
        ::CloseHandle(handle_);
    }
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path,
                                               std::error_code& ec) {
    ec.clear();
    ReadOnlyFile file;
    file.handle_ = detail::opened_or_none(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.handle_ == no_native_file) {
        // Saved before GetFileAttributesW runs, since that call can overwrite the thread's last
        // error.
        ec = detail::last_error();
        // Opening a folder as a file is refused as access denied.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ec = std::make_error_code(std::errc::is_a_directory);
        }
        return std::nullopt;
    }
    // A reserved name ("nul", "con") opens a device: only files on disk are served.
    if (::GetFileType(file.handle_) != FILE_TYPE_DISK) {
        // From here on an early return needs no cleanup: the destructor of `file` closes the
        // handle.
        ec = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.handle_, &info)) {
        ec = detail::last_error();
        return std::nullopt;
    }
    file.size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    file.modified_ = file_time_of(info.ftLastWriteTime);
    return file;
}

std::size_t read_at(const ReadOnlyFile& file, std::uint64_t offset, std::span<char> buffer,
                    std::error_code& ec) noexcept {
    ec.clear();
    OVERLAPPED at{};
    // The 64-bit offset travels as two 32-bit halves: 5 GiB (0x140000000) gives Offset 0x40000000
    // and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // ReadFile takes a 32-bit count, so one call reads at most 1 GiB; a larger buffer is filled
    // only in part and the caller must go on from the returned count.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
    if (!::ReadFile(file.native_handle(), buffer.data(), wanted, &read, &at)) {
        const DWORD code = ::GetLastError();
        // Reading at or past the end is not an error: it gives 0 with `ec` clear, which is how
        // callers tell the end from a failure.
        if (code != ERROR_HANDLE_EOF) {
            ec = detail::windows_error(code);
        }
        return 0;
    }
    return read;
}

} // namespace caravell::platform
