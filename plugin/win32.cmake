# tallix.dll, the plug-in the player loads. The Win32 glue is an object library
# of its own so that the Windows tests link the very objects the DLL is made of.
add_library(tallix_plugin OBJECT vis_plugin.cpp vis_window.cpp presentation.cpp on_render.cpp)
target_compile_definitions(tallix_plugin PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tallix_plugin PUBLIC tallix_frame user32 gdi32)

# Exactly one export, winampVisGetHeader, named by the .def file; nothing else
# is exported automatically, not even from the static runtime libraries.
add_library(tallix SHARED tallix.def dll_main.cpp)
target_link_libraries(tallix PRIVATE tallix_plugin)
# No link time in the PE header: the same sources give the same bytes, which
# the release files (dist/) rely on.
target_link_options(tallix PRIVATE -Wl,--exclude-all-symbols -Wl,--no-insert-timestamp)
set_target_properties(tallix PROPERTIES PREFIX "" OUTPUT_NAME tallix LINKER_LANGUAGE CXX)
# FileVersion, ProductVersion and ProductName "tallix", from project().
include(${PROJECT_SOURCE_DIR}/cmake/version_resource.cmake)
tallix_version_resource(tallix FILE tallix.dll DESCRIPTION "Quorvex v1.0, a visualization plug-in for Winamp")
