// The launcher page, compiled into the program.
#pragma once

#include <string_view>

namespace caravell::embedded {
/// The bytes of the launcher page (one self-contained HTML document).
std::string_view launcher_page_bytes();
} // namespace caravell::embedded
