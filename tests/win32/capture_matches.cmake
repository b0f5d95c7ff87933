# cmake -DHOST="wine;vis-host.exe" -DPLUGIN=... -DWAVEFORM=dir/NAME.u8 -DFRAMES=3
#       -DOUT=dir -DCOMPARE=frame_compare -P capture_matches.cmake
# vis-host's captures of the plug-in's window, frame by frame, against the
# reference pictures NAME-frame-000F.png beside the waveform.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${HOST} "${PLUGIN}" --waveform "${WAVEFORM}" --frames ${FRAMES} --capture "${OUT}" --quiet
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vis-host failed with status ${status}")
endif()
get_filename_component(dir "${WAVEFORM}" DIRECTORY)
get_filename_component(name "${WAVEFORM}" NAME_WE)
set(pairs)
foreach(frame RANGE 1 ${FRAMES})
  string(LENGTH "${frame}" digits)
  math(EXPR zeros "4 - ${digits}")
  string(REPEAT "0" ${zeros} pad)
  list(APPEND pairs "${OUT}/frame-${pad}${frame}.bmp" "${dir}/${name}-frame-${pad}${frame}.png")
endforeach()
execute_process(COMMAND "${COMPARE}" ${pairs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the captured frames differ from the reference pictures")
endif()
