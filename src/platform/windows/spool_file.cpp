// SpoolFile on Windows: a privately named file in the spool folder, published by a move that
// never replaces (MoveFileExW without MOVEFILE_REPLACE_EXISTING). Windows has no unnamed files:
// the leftovers of a crash are what remove_leftovers takes away at the next start.
#include "platform/spool_file.hpp"

#include "platform/detail/windows_io.hpp"
#include "platform/whole_file.hpp"

#include <utility>

namespace caravell::platform {
namespace {

void close_handle(NativeFile& handle) noexcept {
    if (handle != no_native_file) {
        ::CloseHandle(handle);
        handle = no_native_file;
    }
}

} // namespace

void SpoolFile::discard() noexcept {
    close_handle(handle_);
    if (!named_path_.empty()) {
        ::DeleteFileW(named_path_.c_str());
        named_path_.clear();
    }
}

std::optional<SpoolFile> SpoolFile::create(const std::filesystem::path& spool_dir,
                                           std::error_code& ec) {
    ec.clear();
    std::filesystem::create_directories(spool_dir, ec);
    ec.clear();
    SpoolFile spool;
    spool.spool_dir_ = spool_dir;
    auto named = spool_dir / unique_file_name(spool_leftover_prefix);
    // Readers may look and the file may be deleted while it is written, as on POSIX systems.
    spool.handle_ = detail::opened_or_none(
        ::CreateFileW(named.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (spool.handle_ == no_native_file) {
        ec = detail::last_error();
        return std::nullopt;
    }
    spool.named_path_ = std::move(named);
    return spool;
}

void SpoolFile::close_descriptor() {
    close_handle(handle_);
}

std::error_code SpoolFile::write(std::span<const char> bytes) noexcept {
    return detail::write_all(handle_, std::string_view(bytes.data(), bytes.size()));
}

std::error_code SpoolFile::publish(const std::filesystem::path& target) noexcept {
    if (target.native().find(L'\0') != std::wstring::npos) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // An open file cannot be moved by name; its bytes are complete by now.
    close_handle(handle_);
    // Without MOVEFILE_REPLACE_EXISTING an existing entry (of any case) is never replaced;
    // MOVEFILE_COPY_ALLOWED copies when the store lies on another volume.
    if (!::MoveFileExW(named_path_.c_str(), target.c_str(),
                       MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        return detail::last_error();
    }
    named_path_.clear();
    return {};
}

void SpoolFile::remove_leftovers(const std::filesystem::path& spool_dir) noexcept {
    std::error_code ec;
    std::filesystem::directory_iterator it(spool_dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto name = detail::utf8_from_wide(it->path().filename().native());
        if (name.starts_with(spool_leftover_prefix)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace caravell::platform
