// File facilities that tests need and each system offers in its own way: symbolic links, a
// link's own time, FIFOs, read-only files, and attributes that a replacement must keep.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ratio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#endif

namespace test_support {

namespace detail {

inline std::filesystem::path probe_folder() {
    return std::filesystem::temp_directory_path() /
           ("caravell-probe-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

inline std::string probe_symlinks() {
    namespace fs = std::filesystem;
    const auto folder = probe_folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return "no folder to try a link in: " + ec.message();
    }
    fs::create_symlink(folder / "target", folder / "link", ec);
    std::string why;
    if (ec) {
        why = "std::filesystem::create_symlink fails here: " + ec.message();
#if defined(_WIN32)
        // GCC's std::filesystem for Windows implements no links at all.
        why += " (GCC's library for Windows makes no links)";
#endif
    } else if (!fs::is_symlink(fs::symlink_status(folder / "link", ec))) {
        // Wine's CreateSymbolicLinkW reports success and creates nothing.
        why = "creating a symbolic link reports success, but no link appears";
    }
    fs::remove_all(folder, ec);
    return why;
}

} // namespace detail

/// Why this system, file system or user cannot create symbolic links; empty when they can.
/// Probed once per process by creating one and looking at it.
inline const std::string& symlinks_unavailable() {
    static const std::string why = detail::probe_symlinks();
    return why;
}

/// Skips the test, with the reason, where symbolic links cannot be created.
#define SKIP_WITHOUT_SYMLINKS()                                                                    \
    do {                                                                                           \
        if (!::test_support::symlinks_unavailable().empty()) {                                     \
            GTEST_SKIP() << "needs symbolic links: " << ::test_support::symlinks_unavailable();    \
        }                                                                                          \
    } while (false)

/// The size a directory listing reports for a symbolic link to `target` itself: the length of
/// the target path on POSIX systems; nothing on Windows, where a link is a reparse point
/// without data of its own.
inline std::uintmax_t link_own_size([[maybe_unused]] const std::filesystem::path& target) {
#if defined(_WIN32)
    return 0;
#else
    return target.native().size();
#endif
}

#if defined(_WIN32)
namespace detail {

/// Sets the modification time of `path` through a handle that CreateFileW opens with `flags`.
inline void set_file_time(const std::filesystem::path& path,
                          std::chrono::sys_time<std::chrono::file_clock::duration> when,
                          DWORD flags) {
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    constexpr std::int64_t ticks_1601_to_1970 = 116'444'736'000'000'000;
    const auto since_1601 = static_cast<std::uint64_t>(
        std::chrono::floor<ticks>(when.time_since_epoch()).count() + ticks_1601_to_1970);
    const FILETIME time{static_cast<DWORD>(since_1601 & 0xFFFFFFFFU),
                        static_cast<DWORD>(since_1601 >> 32)};
    // FILE_FLAG_BACKUP_SEMANTICS opens folders as well.
    const HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + path.string() + " to set its time");
    }
    const bool done = ::SetFileTime(handle, nullptr, &time, &time) != FALSE;
    ::CloseHandle(handle);
    if (!done) {
        throw std::runtime_error("cannot set the time of " + path.string());
    }
}

} // namespace detail
#endif

/// Sets the modification time of `path` (following links; a file or a folder) to `when`, to
/// the system's precision. Throws when the system refuses. On Windows, GCC's
/// std::filesystem::last_write_time drops fractions of a second and cannot open folders.
inline void set_modified_time(const std::filesystem::path& path,
                              std::chrono::sys_time<std::chrono::file_clock::duration> when) {
#if defined(_WIN32)
    detail::set_file_time(path, when, 0);
#else
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
#endif
}

/// Sets the modification time of the link `link` itself, which std::filesystem cannot do.
/// Throws when the system refuses.
inline void set_link_modified(const std::filesystem::path& link,
                              std::chrono::sys_seconds modified) {
#if defined(_WIN32)
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link rather than its target.
    detail::set_file_time(link, modified, FILE_FLAG_OPEN_REPARSE_POINT);
#else
    const auto seconds = modified.time_since_epoch().count();
    const std::array<timespec, 2> times = {timespec{seconds, 0}, timespec{seconds, 0}};
    if (::utimensat(AT_FDCWD, link.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat " + link.string());
    }
#endif
}

/// Gives the file `path` the size `size` without writing its bytes where the file system can
/// leave them out. (GCC's std::filesystem::resize_file on Windows writes every zero.)
inline void set_sparse_size(const std::filesystem::path& path, std::uint64_t size) {
#if defined(_WIN32)
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + path.string());
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool done =
        ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
    ::CloseHandle(handle);
    if (!done) {
        throw std::runtime_error("cannot resize " + path.string());
    }
#else
    std::filesystem::resize_file(path, size);
#endif
}

/// Whether the file system of the folder `dir` takes names that differ only in case for one
/// name (Windows, macOS by default), found by trying.
inline bool names_ignore_case(const std::filesystem::path& dir) {
    const auto probe = dir / "case-probe";
    { std::ofstream created(probe); }
    std::error_code ec;
    const bool one_name = std::filesystem::exists(dir / "CASE-PROBE", ec);
    std::filesystem::remove(probe, ec);
    return one_name;
}

/// A folder on another file system than `here`, for moves that must copy; nothing, with the
/// reason in `why`, where none is known.
inline std::optional<std::filesystem::path>
folder_on_another_file_system([[maybe_unused]] const std::filesystem::path& here,
                              std::string& why) {
#if defined(_WIN32)
    why = "no second volume is known to the tests on Windows";
    return std::nullopt;
#else
    const std::filesystem::path other = "/dev/shm";
    struct stat here_info {};
    struct stat other_info {};
    if (::stat(here.c_str(), &here_info) != 0 || ::stat(other.c_str(), &other_info) != 0 ||
        here_info.st_dev == other_info.st_dev) {
        why = "needs /dev/shm on a file system of its own";
        return std::nullopt;
    }
    return other;
#endif
}

/// Why this system has neither execute permissions nor a colon-separated PATH, which the
/// shell's search for a program needs; nullptr where it has both.
constexpr const char* shell_program_search_unavailable() noexcept {
#if defined(_WIN32)
    return "Windows has no execute permissions and separates PATH with ';'; the program asks "
           "the system for its own path there and never searches";
#else
    return nullptr;
#endif
}

/// The running test program, as the system itself tells it: /proc on Linux, where the tests
/// run whichever way the build finds it; GetModuleFileNameW on Windows.
inline std::filesystem::path running_executable() {
#if defined(_WIN32)
    std::wstring name(32768, L'\0');
    name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return std::filesystem::canonical(std::filesystem::path(name));
#else
    return std::filesystem::canonical("/proc/self/exe");
#endif
}

/// A file name this system holds but that is no valid Unicode text, and how the program shows
/// it: a byte that is no UTF-8 on POSIX systems, an unpaired surrogate in Windows' UTF-16.
inline std::filesystem::path ill_formed_name() {
#if defined(_WIN32)
    return std::filesystem::path(std::wstring(L"bad") + wchar_t{0xD800} + L"name");
#else
    return std::filesystem::path("bad\xFFname");
#endif
}
inline constexpr std::string_view ill_formed_name_shown = "bad\xEF\xBF\xBDname";

/// A path from UTF-8 text, whatever the system's narrow encoding (Windows reads a narrow path
/// in its ANSI code page).
inline std::filesystem::path utf8_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// Why this system has no FIFOs among its files, or nullptr where `make_fifo` works.
constexpr const char* fifos_unavailable() noexcept {
#if defined(_WIN32)
    return "Windows has no FIFOs in its file system (its named pipes live apart, under "
           "\\\\.\\pipe\\)";
#else
    return nullptr;
#endif
}

/// Creates a FIFO at `path`. Throws when it cannot (always where `fifos_unavailable()`).
inline void make_fifo(const std::filesystem::path& path) {
#if defined(_WIN32)
    throw std::runtime_error(std::string("no FIFO at ") + path.string() + ": " +
                             fifos_unavailable());
#else
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
    }
#endif
}

/// Gives the file `path` attributes that a new file does not get, so that a test can see
/// whether a replacement of the file kept them: owner-only permissions on POSIX systems, the
/// hidden attribute on Windows (whose permissions are access lists, not mode bits).
inline void set_distinct_attributes(const std::filesystem::path& path) {
#if defined(_WIN32)
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
        throw std::runtime_error("cannot hide " + path.string());
    }
#else
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
#endif
}

/// Whether `path` has what `set_distinct_attributes` gave.
inline bool has_distinct_attributes(const std::filesystem::path& path) {
#if defined(_WIN32)
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
#else
    namespace fs = std::filesystem;
    return (fs::status(path).permissions() & fs::perms::all) ==
           (fs::perms::owner_read | fs::perms::owner_write);
#endif
}

/// Makes a file or folder refuse changes for the guard's lifetime, even for root (for whom
/// permission bits make nothing read-only): the immutable flag on Linux (what `chattr +i`
/// does), the read-only attribute of a file on Windows. `active()` is false when the system,
/// the file system or the user cannot make it so; `error()` says why.
class ReadOnlyGuard {
public:
    /// How the program words the failure of a write that the guard refuses: the system's error
    /// text and number.
#if defined(_WIN32)
    static constexpr std::string_view refusal_text = "Permission denied (os error 13)";
#else
    static constexpr std::string_view refusal_text = "Operation not permitted (os error 1)";
#endif

    explicit ReadOnlyGuard(std::filesystem::path path) : path_(std::move(path)) {
        active_ = set(true, error_);
    }
    ReadOnlyGuard(const ReadOnlyGuard&) = delete;
    ReadOnlyGuard& operator=(const ReadOnlyGuard&) = delete;
    ~ReadOnlyGuard() {
        if (active_) {
            std::string ignored;
            set(false, ignored);
        }
    }

    bool active() const noexcept {
        return active_;
    }
    /// Why the guard could not be set.
    const std::string& error() const noexcept {
        return error_;
    }

private:
#if defined(_WIN32)
    bool set(bool on, std::string& error) const {
        const DWORD attributes = ::GetFileAttributesW(path_.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            error = std::system_category().message(static_cast<int>(::GetLastError()));
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = "Windows ignores the read-only attribute of a folder: only its access list "
                    "could refuse new files";
            return false;
        }
        const DWORD changed =
            on ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
        if (!::SetFileAttributesW(path_.c_str(), changed)) {
            error = std::system_category().message(static_cast<int>(::GetLastError()));
            return false;
        }
        if (on && opens_for_writing()) {
            ::SetFileAttributesW(path_.c_str(), attributes);
            error = "the read-only attribute does not stop writing here (Wine keeps it as "
                    "permission bits, which do not bind root)";
            return false;
        }
        return true;
    }

    bool opens_for_writing() const {
        const HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        ::CloseHandle(handle);
        return true;
    }
#elif defined(__linux__)
    bool set(bool on, std::string& error) const {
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
#else
    bool set(bool /*on*/, std::string& error) const {
        error = "no immutable flag is set on this system";
        return false;
    }
#endif

    std::filesystem::path path_;
    bool active_ = false;
    std::string error_;
};

} // namespace test_support
