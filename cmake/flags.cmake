# Compiler flags that decide results or quality, set once for every target.
#
# Pictures must be bit-identical across the native build and the 32-bit DLL:
# no contraction into fused multiply-adds, no fast-math, and on i686 SSE2
# arithmetic instead of x87's 80-bit registers.
add_library(tallix_options INTERFACE)
target_compile_features(tallix_options INTERFACE cxx_std_17)
target_compile_options(tallix_options INTERFACE -ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic -Wshadow)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  target_compile_options(tallix_options INTERFACE -msse2 -mfpmath=sse)
endif()
option(TALLIX_WERROR "Treat warnings as errors" OFF)
if(TALLIX_WERROR)
  target_compile_options(tallix_options INTERFACE -Werror)
endif()
