# cmake -DCOMMAND="prog;args..." -DSECONDS=N -P expect_crash.cmake
# Runs a program that crashes and checks that its process ends within N
# seconds with a non-zero status, rather than staying in a debugger.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${SECONDS})
message("${out}${err}")
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "did not end by itself within ${SECONDS} s: ${status}")
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "exit status 0 after a crash")
endif()
message(STATUS "ended with status ${status}")
