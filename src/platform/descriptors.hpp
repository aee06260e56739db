// The process's limit on open descriptors (files and sockets alike).
#pragma once

#include <cstdint>
#include <optional>

namespace caravell::platform {

/// Raises this process's soft limit on open descriptors to its hard limit, which an
/// unprivileged process may do, and gives the limit now in force. Nothing when the process has
/// no limit or it cannot be read; when raising fails, the old limit stays and is given. Called
/// once at start-up, before anything opens sockets; programs the process starts inherit it.
std::optional<std::uint64_t> raise_descriptor_limit() noexcept;

} // namespace caravell::platform
