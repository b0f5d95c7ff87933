# The portable core, from math/ up to frame/, as its own folders list it.
set(TALLIX_CORE_LIBRARIES tallix_math tallix_scene tallix_plain_trace tallix_engine tallix_frame)

# Sets `out` to the core's sources, absolute, in the order of its libraries:
# for a front end that compiles the core itself, once for each of its
# variants (web/: with and without wasm SIMD). A file added to a library is
# compiled there too.
function(tallix_core_sources out)
  set(all)
  foreach(lib IN LISTS TALLIX_CORE_LIBRARIES)
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      list(APPEND all ${source})
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
