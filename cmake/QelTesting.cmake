# GoogleTest for the tests. Debian installs only the 64-bit library, so a 32-bit build (and
# any build that asks for it) compiles GoogleTest from the sources that libgtest-dev ships.
set(QEL_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources to build when no library fits")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS "${QEL_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest for this target: install libgtest-dev (sources in ${QEL_GTEST_SOURCE_DIR})")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${QEL_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock gmock_main)
    # GoogleTest's own code is not held to our warning set.
    target_compile_options(${_t} PRIVATE -Wno-error)
    # Recent GoogleTest sources define these aliases themselves.
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endif()

include(GoogleTest)

# qel_add_test(NAME SOURCES src... [LIBS lib...])
# One GoogleTest executable, its cases registered with CTest one by one.
function(qel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # handle_ioctl lets the address sanitizer check every ioctl argument against its encoded size.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=handle_ioctl=1:detect_leaks=1;TSAN_OPTIONS=halt_on_error=1")
endfunction()
