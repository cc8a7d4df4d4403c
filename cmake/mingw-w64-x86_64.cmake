# Cross toolchain for the Windows build: Debian's mingw-w64 with POSIX threads
# (package g++-mingw-w64-x86-64-posix), 64-bit.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTARO_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 tree only; programs (the
# brotli tool, Python, Wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTARO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable carries the C++ runtime, libgcc and winpthread inside it,
# so it needs no DLL of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Release at -O2, as the Linux presets build: at -O3 GCC 12 reports false
# -Wrestrict warnings inside libstdc++'s string code, which -Werror turns
# into errors.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build (C)")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of the Release build (C++)")
