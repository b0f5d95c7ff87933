# cmake "-DARGS=..." -DSCRIPT=package.cmake -DDLL=... -DLICENSE=... -DEPOCH_FILE=...
#       "-DFILES=zip;setup.exe" -DWORK=dir -P packaged_again.cmake
cmake_minimum_required(VERSION 3.20)
# Packages again, later and from copies of the inputs with times of their own
# (as a fresh checkout and build give them), with the epoch of the first
# packaging: the release files must come out the same bytes.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/inputs")
configure_file("${DLL}" "${WORK}/inputs/tallix.dll" COPYONLY)
configure_file("${LICENSE}" "${WORK}/inputs/LICENSE" COPYONLY)
execute_process(COMMAND touch -d "2001-02-03 04:05:06" "${WORK}/inputs/tallix.dll")
file(READ "${EPOCH_FILE}" epoch)
string(STRIP "${epoch}" epoch)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} TZ=Pacific/Chatham
                        ${CMAKE_COMMAND} ${ARGS} -DDLL=${WORK}/inputs/tallix.dll -DLICENSE=${WORK}/inputs/LICENSE
                        -DSTAGING=${WORK}/staging -DOUT=${WORK}/out -P ${SCRIPT}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packaging again failed")
endif()
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${file}" "${WORK}/out/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} packaged again differs from ${file}")
  endif()
  message(STATUS "${name}: the same bytes")
endforeach()
