# The suite's tests of the portable core: built natively (tallix_tests) and,
# from the same sources, for i686 and run under Wine (tallix_core_tests), so
# that the DLL's code is held to the same pictures and the same comparisons.
set(tallix_core_test_sources
  math/vec4_test.cpp
  math/mat4_test.cpp
  math/portable_math_test.cpp
  scene/material_test.cpp
  scene/specular_bound_test.cpp
  scene/sphere_test.cpp
  scene/scene_test.cpp
  tracer/trace_test.cpp
  tracer/render_test.cpp
  tracer/bound_tree_test.cpp
  tracer/near_sets_test.cpp
  tracer/placed_sphere_test.cpp
  tracer/light_cones_test.cpp
  tracer/ray_bundle_test.cpp
  tracer/cut_off_test.cpp
  tracer/primary_tiles_test.cpp
  tracer/first_hits_test.cpp
  tracer/plain_trace_test.cpp
  frame/frame_driver_test.cpp
  frame/frame_clock_test.cpp
  frame/detail_divisor_test.cpp
  frame/frame_view_test.cpp
  frame/screen_color_test.cpp
  frame/golden_test.cpp
  frame/regression_test.cpp)
