# The Windows tests: run under Wine by ctest (the toolchain's emulator), inside
# scripts/with-wine.sh, which provides the display, prefix and wineserver.
set(TALLIX_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH
    "Native build tree holding tests/frame_compare/frame_compare, for comparing captures with the reference pictures")

# GoogleTest, built for mingw from Debian's sources (the googletest package):
# one framework for the native and the Windows tests.
set(TALLIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TALLIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The native suite's tests of what the DLL computes, built from the same
# sources into i686 code: the pictures, and the fast engine against the plain
# trace, as the DLL's code gives them.
include(${CMAKE_CURRENT_LIST_DIR}/core_tests.cmake)
add_executable(tallix_core_tests ${tallix_core_test_sources})
target_link_libraries(tallix_core_tests PRIVATE tallix_frame gtest gtest_main)
target_compile_definitions(tallix_core_tests PRIVATE TALLIX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
target_include_directories(tallix_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Listed when ctest runs, under Wine: the build needs no display.
gtest_discover_tests(tallix_core_tests TEST_PREFIX win32. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 300 LABELS core)

add_subdirectory(win32)
add_subdirectory(win32/soak)
add_subdirectory(dist)
