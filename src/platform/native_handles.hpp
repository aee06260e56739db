// The system's handles of open files and sockets, as the platform layer passes them around.
#pragma once

#include <cstdint>

namespace caravell::platform {

#if defined(_WIN32)
using NativeFile = void*; // a HANDLE
inline constexpr NativeFile no_native_file = nullptr;
using NativeSocket = std::uintptr_t; // a SOCKET
#else
using NativeFile = int; // a descriptor
inline constexpr NativeFile no_native_file = -1;
using NativeSocket = int;
#endif

} // namespace caravell::platform
