// Helpers shared by the Windows files of the platform layer: errors, UTF-16 text and handles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <windows.h>

namespace caravell::platform::detail {

/// `code` (a Win32 error) as an error code; the errors that callers compare with `std::errc`
/// are given in the generic category, as POSIX systems give them.
inline std::error_code windows_error(DWORD code) noexcept {
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return std::make_error_code(std::errc::invalid_argument);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::make_error_code(std::errc::filename_too_long);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_NOT_SAME_DEVICE:
        return std::make_error_code(std::errc::cross_device_link);
    default:
        return {static_cast<int>(code), std::system_category()};
    }
}

/// The error of the last failed Win32 call.
inline std::error_code last_error() noexcept {
    return windows_error(::GetLastError());
}

/// UTF-16 text from the system as UTF-8.
inline std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                          length, nullptr, nullptr);
    return text;
}

/// One of the computer's names (GetComputerNameExW's `format`) as UTF-8; empty when Windows
/// does not tell.
inline std::string computer_name(COMPUTER_NAME_FORMAT format) {
    DWORD length = 0;
    ::GetComputerNameExW(format, nullptr, &length);
    std::wstring name(length, L'\0');
    if (length == 0 || !::GetComputerNameExW(format, name.data(), &length)) {
        return {};
    }
    name.resize(length);
    return utf8_from_wide(name);
}

/// UTF-8 text as UTF-16 for the system; ill-formed sequences become U+FFFD.
inline std::wstring wide_from_utf8(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

/// The handle CreateFileW gave, or none: the platform layer keeps nullptr for "no handle".
inline HANDLE opened_or_none(HANDLE handle) noexcept {
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

/// Writes all of `bytes` to `handle`.
inline std::error_code write_all(HANDLE handle, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            return last_error();
        }
        bytes.remove_prefix(written);
    }
    return {};
}

/// Seconds since 1970, rounded down, of a FILETIME (100 ns steps since 1601).
inline std::int64_t seconds_since_1970(const FILETIME& time) noexcept {
    constexpr std::int64_t ticks_per_second = 10'000'000;
    constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    const auto whole = ticks / ticks_per_second; // FILETIME ticks are never negative
    return whole - seconds_1601_to_1970;
}

} // namespace caravell::platform::detail
