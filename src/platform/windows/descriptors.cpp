// raise_descriptor_limit on Windows: files and sockets are handles, which have no per-process
// limit to raise.
#include "platform/descriptors.hpp"

namespace caravell::platform {

std::optional<std::uint64_t> raise_descriptor_limit() noexcept {
    return std::nullopt;
}

} // namespace caravell::platform
