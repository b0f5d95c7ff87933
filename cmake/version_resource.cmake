# tallix_version_resource(TARGET FILE name DESCRIPTION text [VERSION x.y.z] [TYPE DLL|APP]):
# compiles a version resource (cmake/version.rc.in, windres) into TARGET, the
# version being project()'s unless given.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/four_numbers.cmake)

function(tallix_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE;DESCRIPTION;VERSION;TYPE" "")
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT arg_TYPE OR arg_TYPE STREQUAL "DLL")
    set(TALLIX_RC_FILE_TYPE VFT_DLL)
  else()
    set(TALLIX_RC_FILE_TYPE VFT_APP)
  endif()
  tallix_four_numbers(${arg_VERSION} "," TALLIX_RC_VERSION_COMMAS)
  set(TALLIX_RC_VERSION ${arg_VERSION})
  set(TALLIX_RC_FILE ${arg_FILE})
  set(TALLIX_RC_DESCRIPTION ${arg_DESCRIPTION})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
