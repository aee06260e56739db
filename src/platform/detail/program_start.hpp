// What the program was started with, as remember_program_start kept it.
#pragma once

#include <filesystem>
#include <optional>

namespace caravell::platform::detail {

/// The executable found by `locate_program` from the remembered start; nothing when
/// `remember_program_start` was not called or found no file.
std::optional<std::filesystem::path> locate_started_program();

} // namespace caravell::platform::detail
