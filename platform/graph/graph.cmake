# The filter-graph layer is a library of its own (libsuite-graph.so in the program folder),
# linked against the platform library, so that only the processes that build graphs load
# FFmpeg, PulseAudio and libudev. Its system classes (graph manager, device enumerator,
# filters) become creatable through CoCreateInstance when it is loaded.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GRAPH_DEPS REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libswscale libswresample libpulse libudev)

file(GLOB GRAPH_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture/*.cpp)
add_library(graph SHARED ${GRAPH_SOURCES})
set_target_properties(graph PROPERTIES OUTPUT_NAME suite-graph)
target_link_libraries(graph PUBLIC platform suite_base PRIVATE PkgConfig::GRAPH_DEPS pthread)
_suite_binary_props(graph)

suite_test(NAME platform_graph_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mediatype_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/graph_test.cpp
  LIBS graph)
# A filter module the graph tests register and create through the registry.
suite_test_helper(NAME graph_test_filter_module MODULE FOR platform_graph_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/filter_module.cpp LIBS graph)
# Playback of files made at test time with libavformat through the system filters.
suite_test(NAME platform_graph_filter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/playback_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/capture_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/media_fixture.cpp
  LIBS graph PkgConfig::GRAPH_DEPS)
# The audio renderer against a real sound server (a null sink), recorded from its monitor.
pkg_check_modules(GRAPH_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
suite_test(NAME platform_graph_sound_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/sound_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/media_fixture.cpp
  LIBS graph PkgConfig::GRAPH_DEPS PkgConfig::GRAPH_PULSE_SIMPLE
  LABELS unit sound)
