// remove_file on Windows: a file deleted while open keeps its name until its last reader closes
// it (Wine, and file systems without the POSIX deletion of Windows 10), which would block a new
// upload of the name and the removal of its folder. Moved aside first, it frees the name at once.
#include "platform/remove_file.hpp"

#include "platform/detail/windows_io.hpp"
#include "platform/spool_file.hpp"
#include "platform/whole_file.hpp"

namespace caravell::platform {

std::error_code remove_file(const std::filesystem::path& path,
                            const std::filesystem::path& aside_dir) noexcept {
    try {
        std::error_code ignored;
        std::filesystem::create_directories(aside_dir, ignored);
        const auto aside = aside_dir / unique_file_name(spool_leftover_prefix);
        // Without MOVEFILE_COPY_ALLOWED: a copy would not free anything. A link moves as itself.
        if (::MoveFileExW(path.c_str(), aside.c_str(), 0)) {
            if (::DeleteFileW(aside.c_str())) {
                return {};
            }
            const auto ec = detail::last_error();
            ::MoveFileExW(aside.c_str(), path.c_str(), 0); // put it back rather than hide it
            return ec;
        }
    } catch (const std::bad_alloc&) {
        // Deleting in place below still removes the file.
    }
    // The aside folder is unusable (another volume): the classic deletion.
    if (!::DeleteFileW(path.c_str())) {
        return detail::last_error();
    }
    return {};
}

} // namespace caravell::platform
