// SpoolFile's unnamed files on a POSIX system without them: POSIX cannot create a file without a
// name and link it later, so every spool file is privately named (posix/spool_file.cpp).
#include "platform/detail/unnamed_file.hpp"

namespace caravell::platform::detail {

int open_unnamed_file(const std::filesystem::path& /*dir*/, std::error_code& ec) noexcept {
    ec.clear();
    return -1;
}

std::error_code link_unnamed_file(int /*fd*/, const std::filesystem::path& /*target*/) noexcept {
    // Not reached: open_unnamed_file never makes one here.
    return std::make_error_code(std::errc::operation_not_supported);
}

} // namespace caravell::platform::detail
