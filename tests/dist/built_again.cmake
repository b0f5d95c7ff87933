# cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DGENERATOR=... -DBUILD_TYPE=... -DEPOCH_FILE=...
#       "-DFILES=tallix.dll;zip;setup.exe" -DWORK=dir -P built_again.cmake
# Builds the DLL and the release files a second time, in a build tree of
# their own, later and in another time zone, with the epoch of the first
# build: each must come out the same bytes.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(READ "${EPOCH_FILE}" epoch)
string(STRIP "${epoch}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
set(ENV{TZ} Pacific/Chatham)
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build" -G "${GENERATOR}"
                        "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
                        "-DTALLIX_DIST_DIR=${WORK}/dist"
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the second build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" --target dist -j 6 OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the second build failed")
endif()
list(GET FILES 0 dll)
list(SUBLIST FILES 1 -1 released)
set(pairs "${dll}" "${WORK}/build/plugin/tallix.dll")
foreach(file IN LISTS released)
  get_filename_component(name "${file}" NAME)
  list(APPEND pairs "${file}" "${WORK}/dist/${name}")
endforeach()
while(pairs)
  list(POP_FRONT pairs first second)
  get_filename_component(name "${first}" NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}" "${second}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} built again differs: ${first} and ${second}")
  endif()
  message(STATUS "${name}: the same bytes")
endwhile()
file(REMOVE_RECURSE "${WORK}")
