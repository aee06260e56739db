// executable_path on Windows: GetModuleFileNameW, retried with a larger buffer for long paths.
#include "platform/executable.hpp"

#include <string>
#include <windows.h>

namespace caravell::platform {

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2); // the name was cut to fit
    }
}

} // namespace caravell::platform
