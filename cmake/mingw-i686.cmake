# 32-bit Windows with the i686 mingw-w64 compilers (posix threads), for the
# plug-in DLL, vis-host and the Windows tests, which run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TALLIX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLIX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${TALLIX_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${TALLIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The player loads tallix.dll on its own: libgcc, libstdc++ and winpthread are
# linked in, so that only system DLLs are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows programs built here (tests, vis-host) run under Wine; ctest starts
# them through it, found on PATH when they run (not when the tree is
# configured, which may be before Wine is installed). scripts/with-wine.sh
# provides the display and prefix, and says how to install Wine if it is missing.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
