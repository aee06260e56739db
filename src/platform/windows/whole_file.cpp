// Whole-file reading, creation and replacement on Windows: a replacement is flushed to disk and
// then takes the old file's place with ReplaceFileW, which keeps the old file's attributes and
// security.
#include "platform/whole_file.hpp"

#include "platform/detail/links.hpp"
#include "platform/detail/windows_io.hpp"

#include <atomic>
#include <utility>

namespace caravell::platform {
namespace {

namespace fs = std::filesystem;

constexpr int max_temporary_attempts = 16;
constexpr DWORD read_chunk_bytes = 16 * 1024;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using detail::last_error;

/// Owns one open handle.
class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : handle_(detail::opened_or_none(handle)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    HANDLE get() const noexcept { return handle_; }
    bool is_open() const noexcept { return handle_ != nullptr; }
    void close() noexcept {
        if (handle_ != nullptr) {
            ::CloseHandle(std::exchange(handle_, nullptr));
        }
    }

private:
    HANDLE handle_;
};

Handle open_file(const fs::path& path, DWORD access, DWORD disposition) noexcept {
    return Handle(::CreateFileW(path.c_str(), access, share_all, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

/// Writes, flushes to disk and closes; gives the first error.
std::error_code write_flush_close(Handle& file, std::string_view bytes) noexcept {
    if (const auto ec = detail::write_all(file.get(), bytes)) {
        return ec;
    }
    if (!::FlushFileBuffers(file.get())) {
        return last_error();
    }
    file.close();
    return {};
}

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

/// For a folder that takes no new file: write the file itself and cut it to the new length.
std::error_code write_in_place(const fs::path& target, std::string_view bytes) noexcept {
    auto file = open_file(target, GENERIC_WRITE, OPEN_ALWAYS);
    if (!file.is_open()) {
        return last_error();
    }
    if (const auto ec = detail::write_all(file.get(), bytes)) {
        return ec;
    }
    if (!::SetEndOfFile(file.get()) || !::FlushFileBuffers(file.get())) {
        return last_error();
    }
    return {};
}

} // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    const auto file = open_file(path, GENERIC_READ, OPEN_EXISTING);
    // A reserved name opens a device, which is not read.
    if (!file.is_open() || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    std::string contents;
    std::string chunk(read_chunk_bytes, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.data(), read_chunk_bytes, &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            return contents;
        }
        contents.append(chunk.data(), got);
    }
}

std::error_code create_file(const fs::path& path, std::string_view bytes) noexcept {
    auto file = open_file(path, GENERIC_WRITE, CREATE_NEW);
    if (!file.is_open()) {
        return last_error();
    }
    const auto ec = detail::write_all(file.get(), bytes);
    file.close();
    if (ec) {
        ::DeleteFileW(path.c_str());
    }
    return ec;
}

std::error_code replace_file(const fs::path& path, std::string_view bytes) noexcept {
    try {
        const fs::path target = detail::follow_links(path);
        // Windows refuses a folder as access denied; the answer is the one POSIX systems give.
        const DWORD target_attributes = ::GetFileAttributesW(target.c_str());
        if (target_attributes != INVALID_FILE_ATTRIBUTES &&
            (target_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return std::make_error_code(std::errc::is_a_directory);
        }
        // A read-only file refuses the replacement even where the folder would take it.
        bool exists = false;
        {
            const auto probe = open_file(target, GENERIC_WRITE, OPEN_EXISTING);
            exists = probe.is_open();
            if (!exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
                return last_error();
            }
        }

        fs::path temporary;
        std::error_code open_error = std::make_error_code(std::errc::file_exists);
        std::optional<Handle> file;
        const auto prefix = "." + detail::utf8_from_wide(target.filename().native()) + ".tmp.";
        for (int attempt = 0; attempt < max_temporary_attempts && !file; ++attempt) {
            temporary = folder_of(target) / detail::wide_from_utf8(unique_file_name(prefix));
            file.emplace(::CreateFileW(temporary.c_str(), GENERIC_WRITE, share_all, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file->is_open()) {
                open_error = last_error();
                file.reset();
                if (open_error != std::errc::file_exists) {
                    break;
                }
            }
        }
        if (!file) {
            // A folder that takes no new entries may still hold a writable file.
            if (open_error == std::errc::permission_denied) {
                return write_in_place(target, bytes);
            }
            return open_error;
        }
        if (const auto ec = write_flush_close(*file, bytes)) {
            ::DeleteFileW(temporary.c_str());
            return ec;
        }
        // ReplaceFileW keeps the old file's attributes (hidden, say) on Windows but not under
        // Wine; carried over by hand they hold everywhere. Read-only was refused above.
        if (exists && target_attributes != INVALID_FILE_ATTRIBUTES) {
            ::SetFileAttributesW(temporary.c_str(), target_attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        const bool replaced =
            exists ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE
                   : ::MoveFileExW(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!replaced) {
            const auto ec = last_error();
            ::DeleteFileW(temporary.c_str());
            return ec;
        }
        return {};
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

std::string unique_file_name(std::string_view prefix) {
    static std::atomic<std::uint64_t> counter{0};
    return std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "." +
           std::to_string(counter.fetch_add(1));
}

} // namespace caravell::platform
