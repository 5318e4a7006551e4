# Cross build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix).
# The posix-threads compilers are required: the win32 ones lack std::thread
# and std::mutex. Test executables run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_vorn_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vorn_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vorn_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_vorn_triplet}-windres)

# Libraries, headers and packages come from the mingw tree only: the host's
# /usr/include would pull glibc headers in. Programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${_vorn_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
