# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-thread flavour, which
# std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW tree only; the build machine's own /usr/include
# must never leak into a Windows build. Programs (code generators) still run from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that run on a bare Windows: the C++ runtime, libgcc, winpthread and the libraries
# found below are linked in, so no DLL has to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The MinGW tree has import libraries (.dll.a) next to the static ones; take the static ones.
set(ZLIB_USE_STATIC_LIBS ON)
