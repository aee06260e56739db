# Toolchain for the Windows build: Debian's mingw-w64 (posix threads) and the cached libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(caravell_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${caravell_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${caravell_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${caravell_triple}-windres)
# Wine, through a script that starts a program again when Wine itself failed to start it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

# The libraries cross-built by scripts/windows-deps; its --prefix names the folder for the
# versions installed here. try_compile projects get the value through the platform variables.
if(NOT CARAVELL_WINDOWS_DEPS)
    execute_process(
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps --prefix
        OUTPUT_VARIABLE CARAVELL_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CARAVELL_WINDOWS_DEPS "${CARAVELL_WINDOWS_DEPS}" CACHE PATH
    "Cross-built Windows libraries (scripts/windows-deps)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CARAVELL_WINDOWS_DEPS)
if(NOT EXISTS "${CARAVELL_WINDOWS_DEPS}/.complete")
    message(FATAL_ERROR "No Windows libraries in ${CARAVELL_WINDOWS_DEPS}: "
                        "run scripts/install-deps --windows")
endif()

# Libraries, headers and packages come from the cache and the mingw sysroot only; programs
# (pkg-config, Python, wine) from the host.
set(CMAKE_FIND_ROOT_PATH "${CARAVELL_WINDOWS_DEPS}" /usr/${caravell_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot holds zlib's import library beside libz.a: the first would make the exe need
# zlib1.dll. (The cache holds static archives only.)
set(ZLIB_USE_STATIC_LIBS ON)
set(ICU_ROOT "${CARAVELL_WINDOWS_DEPS}")

# pkg-config reads the cache's .pc files and never the host's.
set(ENV{PKG_CONFIG_LIBDIR}
    "${CARAVELL_WINDOWS_DEPS}/lib/pkgconfig:/usr/${caravell_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Boost is headers only here, reached through a folder that holds nothing but boost/: the
# folder it lives in on the host, /usr/include, holds glibc's headers.
set(CARAVELL_BOOST_INCLUDE_DIR "${CARAVELL_WINDOWS_DEPS}/boost-include")

# The exe runs with nothing installed: the C and C++ runtimes and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 APIs; a lean windows.h without min/max macros; ICU linked statically.
set(caravell_windows_definitions
    "-D_WIN32_WINNT=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DU_STATIC_IMPLEMENTATION")
set(CMAKE_C_FLAGS_INIT "${caravell_windows_definitions}")
set(CMAKE_CXX_FLAGS_INIT "${caravell_windows_definitions}")
