# Runs COMMAND (a list) in two processes: both must succeed and print the
# same, not nothing.
foreach(run first second)
  execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE ${run})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${COMMAND}: exit status ${status} in the ${run} run")
  endif()
endforeach()
if(first STREQUAL "")
  message(FATAL_ERROR "${COMMAND} printed nothing")
endif()
if(NOT first STREQUAL second)
  message(FATAL_ERROR "${COMMAND} printed differently in two runs:\n${first}\n---\n${second}")
endif()
