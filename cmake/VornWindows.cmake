# Settings of the Windows (mingw-w64) build, included from the top level when
# WIN32. The programs are linked statically: wine and a bare Windows machine
# then need no libstdc++/winpthreads DLLs beside them.

add_compile_definitions(
  _WIN32_WINNT=0x0A00 WINVER=0x0A00   # Windows 10 API set
  UNICODE _UNICODE                    # every Win32 call takes UTF-16
  WIN32_LEAN_AND_MEAN NOMINMAX
  _POSIX_THREAD_SAFE_FUNCTIONS        # localtime_r from the C runtime's localtime_s
  # mingw's emulated thread-locals are freed before a thread's thread_local
  # destructors run, so the value pool's per-thread block could not be
  # handed back when a thread ends: values come from the plain heap.
  VORN_OBJECT_POOL=0)
add_link_options(-static -static-libgcc -static-libstdc++)
# Boost.Asio's sockets: every program links Winsock, as the listener's
# header-only code lands in whichever program uses it.
link_libraries(ws2_32 mswsock)

# Headers that exist only under the host's /usr/include are exposed through
# folders of their own: putting /usr/include itself on the path would bring
# glibc's headers in. Both folders are also find roots, so that FindBoost
# finds the headers as any other mingw package.
function(_vorn_expose_headers folder)
  file(MAKE_DIRECTORY ${folder}/include)
  foreach(entry ${ARGN})
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing (see scripts/install-deps.sh)")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${folder}/include/${entry} SYMBOLIC)
  endforeach()
endfunction()
set(VORN_BOOST_ROOT ${CMAKE_BINARY_DIR}/sysroot-boost)
set(VORN_FIREBIRD_ROOT ${CMAKE_BINARY_DIR}/sysroot-firebird)
_vorn_expose_headers(${VORN_BOOST_ROOT} boost)
# The Firebird headers are the same on every platform; the client library is
# loaded at run time, so nothing is linked.
_vorn_expose_headers(${VORN_FIREBIRD_ROOT} firebird ibase.h iberror.h)
list(APPEND CMAKE_FIND_ROOT_PATH ${VORN_BOOST_ROOT} ${VORN_FIREBIRD_ROOT})
include_directories(SYSTEM ${VORN_FIREBIRD_ROOT}/include)
set(Boost_NO_BOOST_CMAKE ON)
set(ZLIB_USE_STATIC_LIBS ON)

# Tests run under wine through the emulator script, in a wine prefix of the
# build folder. They are listed when ctest runs, not at build time, so that
# a build needs no wine.
set(VORN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh --prefix=${VORN_WINEPREFIX})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest from Debian's sources (libgtest-dev ships them), built with the
# cross compiler.
if(VORN_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endif()

# No Qt for mingw here: the window and the message box are Win32.
set(VORN_BUILD_GUI OFF CACHE BOOL "" FORCE)
