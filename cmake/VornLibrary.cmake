# vorn_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...]
#              [POSIX_ONLY <files>...])
#
# Builds every *.cpp in the calling folder except *_test.cpp into the static
# library <name>, and every *_test.cpp into the test executable <name>_tests,
# registered with CTest. Files are globbed so that a new source file needs no
# edit here.
#
# Platform code sits in files of its own: *_win.cpp (and *_win_test.cpp) are
# built only for Windows, *_posix.cpp (and *_posix_test.cpp) only elsewhere.
# POSIX_ONLY names further files of the folder (sources or tests) that are
# left out of the Windows build.
function(vorn_library name)
  cmake_parse_arguments(VL "" "" "DEPS;TEST_DEPS;POSIX_ONLY" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER _all EXCLUDE REGEX "_posix(_test)?\\.cpp$")
    foreach(_f ${VL_POSIX_ONLY})
      list(REMOVE_ITEM _all ${CMAKE_CURRENT_SOURCE_DIR}/${_f})
    endforeach()
  else()
    list(FILTER _all EXCLUDE REGEX "_win(_test)?\\.cpp$")
  endif()
  set(_tests ${_all})
  list(FILTER _tests INCLUDE REGEX "_test\\.cpp$")
  set(_src ${_all})
  if(_tests)
    list(REMOVE_ITEM _src ${_tests})
  endif()
  if(_src)
    add_library(${name} STATIC ${_src})
    set(_scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${name} ${_scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} ${_scope} ${VL_DEPS} Threads::Threads)
  if(VORN_BUILD_TESTS AND _tests)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${VL_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
  endif()
endfunction()
