# cmake -DCOMMAND="vis-host;args..." -DCOMPARE="from>to;..." [-DOUTPUT=regex]
#       [-DWAVEFORMS="a.u8;b.u8" -DWAVEFORM=mix.u8] [-DMEMORY_BOUND=bytes]
#       [-DEXPECT_GROWTH="figure;..."] -P soak_flat.cmake
#
# Runs vis-host with --resources and compares pairs of its samples, each
# named as vis-host labels them (run-1-frame-500, after-run-2, ...): between
# the two, the memory figures may grow by at most MEMORY_BOUND bytes (default
# 1 MiB) and the GDI and USER object counts not at all. A figure vis-host
# cannot provide is reported and left out. With EXPECT_GROWTH the run is one
# that leaks on purpose: each figure named there must be found growing, the
# others are only reported.
# WAVEFORMS are joined into WAVEFORM first, for a command that reads it.
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED MEMORY_BOUND)
  set(MEMORY_BOUND 1048576)
endif()
set(memory_figures pagefile-usage committed-private)
set(count_figures gdi-objects user-objects)
set(reported_figures working-set)

if(DEFINED WAVEFORMS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${WAVEFORMS} OUTPUT_FILE ${WAVEFORM} RESULT_VARIABLE joined)
  if(NOT joined EQUAL 0)
    message(FATAL_ERROR "cannot join ${WAVEFORMS} into ${WAVEFORM}")
  endif()
endif()

string(TIMESTAMP started "%s")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")

# Everything but the samples, which the comparisons below quote.
string(REGEX REPLACE "resources sample [^\n]*\n" "" told "${out}")
message("${told}${err}(${seconds} s)")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}, expected 0")
endif()
if(DEFINED OUTPUT AND NOT "${out}${err}" MATCHES "${OUTPUT}")
  message(FATAL_ERROR "output does not match '${OUTPUT}'")
endif()

function(sample_value label figure result)
  if(NOT "${out}" MATCHES "resources sample ${label}( [^\n]*)\n")
    message(FATAL_ERROR "vis-host took no sample '${label}'")
  endif()
  if("${CMAKE_MATCH_1}" MATCHES " ${figure}=([0-9]+)")
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

set(problems "")
set(grown "")
foreach(pair IN LISTS COMPARE)
  string(REPLACE ">" ";" ends "${pair}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  message("${from} -> ${to}:")
  foreach(figure IN LISTS memory_figures count_figures reported_figures)
    sample_value(${from} ${figure} before)
    sample_value(${to} ${figure} after)
    if(before STREQUAL "" OR after STREQUAL "")
      message("  ${figure}: not provided")
      continue()
    endif()
    math(EXPR growth "${after} - ${before}")
    if(figure IN_LIST memory_figures)
      set(limit ${MEMORY_BOUND})
    elseif(figure IN_LIST count_figures)
      set(limit 0)
    endif()
    if(figure IN_LIST reported_figures OR (DEFINED EXPECT_GROWTH AND NOT figure IN_LIST EXPECT_GROWTH))
      message("  ${figure}: ${before} -> ${after} (${growth}, not judged)")
      continue()
    endif()
    message("  ${figure}: ${before} -> ${after} (${growth}, at most ${limit})")
    if(growth GREATER limit)
      list(APPEND grown ${figure})
      if(NOT DEFINED EXPECT_GROWTH)
        string(APPEND problems "\n  ${figure} grew by ${growth} from ${from} to ${to}")
      endif()
    endif()
  endforeach()
endforeach()

foreach(figure IN LISTS EXPECT_GROWTH)
  if(NOT figure IN_LIST grown)
    string(APPEND problems "\n  ${figure} was expected to grow and did not")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "not flat:${problems}")
endif()
