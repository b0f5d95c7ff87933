# Compiler flags that decide results or quality, set once for every target.
#
# Pictures must be bit-identical across the native build and the 32-bit DLL:
# no contraction into fused multiply-adds, no fast-math, and on i686 SSE2
# arithmetic instead of x87's 80-bit registers.
add_library(tallix_options INTERFACE)
target_compile_features(tallix_options INTERFACE cxx_std_17)
target_compile_options(tallix_options INTERFACE -ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic -Wshadow)
# No code reads errno after a maths function, so a square root is the one
# instruction, without a branch to the library for negative arguments; the
# results are the same IEEE operations.
target_compile_options(tallix_options INTERFACE -fno-math-errno)
# Emscripten's toolchain names an x86 processor too; WebAssembly has no x87.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" AND NOT EMSCRIPTEN)
  target_compile_options(tallix_options INTERFACE -msse2 -mfpmath=sse)
endif()
# -O3 lets the tracer's bound tests run in SIMD lanes; like every
# optimisation level, it leaves the arithmetic of each value as written.
target_compile_options(tallix_options INTERFACE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
option(TALLIX_WERROR "Treat warnings as errors" OFF)
if(TALLIX_WERROR)
  target_compile_options(tallix_options INTERFACE -Werror)
endif()

# AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report.
option(TALLIX_SANITIZE "Build with ASan and UBSan" OFF)
if(TALLIX_SANITIZE)
  target_compile_options(tallix_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tallix_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# libFuzzer's coverage feedback from all of tallix's code, not only the
# fuzzers' own (the fuzz preset; fuzz/ checks the compiler).
option(TALLIX_FUZZ "Build the libFuzzer targets (clang; the fuzz preset)" OFF)
if(TALLIX_FUZZ)
  target_compile_options(tallix_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The four-lane (AVX) and fused multiply-add paths, for x86 processors only (emscripten, which calls
# itself x86, has none). Their sources, *_avx.cpp, are compiled with -mavx
# and chosen at run time (fourLanesAvailable()); elsewhere the same files
# hold the plain-lane forms.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86|x86)$" AND NOT EMSCRIPTEN)
  set(TALLIX_AVX_PATH ON)
  target_compile_definitions(tallix_options INTERFACE TALLIX_HAVE_AVX_PATH=1)
endif()
function(tallix_avx_sources)
  if(TALLIX_AVX_PATH)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -mavx)
  endif()
endfunction()
# The same for a source of fused multiply-adds (*_fma.cpp), used where the
# processor has them; on results they change nothing (math/plain_power.h).
function(tallix_fma_sources)
  if(TALLIX_AVX_PATH)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -mfma)
  endif()
endfunction()
