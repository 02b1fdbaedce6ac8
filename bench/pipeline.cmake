# The core's whole work tick at the default output size, and the engine's CPU use while it runs
# idle. Needs the test-only camera and player libraries (built with the tests) for Init.
if(TARGET HubworksCore AND TARGET testing_support)
  suite_bench(NAME pipeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_tick.cpp
    LIBS HubworksCore testing_support platform)
  target_compile_definitions(bench_pipeline PRIVATE SUITE_FAKES_DIR="${SUITE_FAKES_DIR}")
  add_dependencies(bench_pipeline Hubworks QMZFile Pictoria Blendery suite_fakes suite_resources)
endif()
