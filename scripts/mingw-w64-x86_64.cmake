# SPDX-License-Identifier: MIT
# Cross-building for Windows x86-64 with Debian's MinGW-w64 (the posix
# thread model, for std::thread). scripts/windows.sh passes it with the
# folder of the cross-built libraries as LP_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LP_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LP_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LP_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LP_MINGW}-windres)
# Libraries and headers come from the MinGW tree and the cross-built
# libraries only; programs (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LP_MINGW} ${LP_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Toolchain files are read again for every try_compile: pass the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LP_WINDOWS_DEPS)
