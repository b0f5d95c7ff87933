# The Windows tests: run under Wine by ctest (the toolchain's emulator), inside
# scripts/with-wine.sh, which provides the display, prefix and wineserver.
set(TALLIX_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH
    "Native build tree holding tests/frame_compare/frame_compare, for comparing captures with the reference pictures")
add_subdirectory(win32)
add_subdirectory(dist)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/win32/soak/CMakeLists.txt)
  add_subdirectory(win32/soak)
endif()
