# The filter-graph layer is a library of its own (libsuite-graph.so in the program folder),
# linked against the platform library, so that only the processes that build graphs load
# PulseAudio and libudev. Its system classes (graph manager, device enumerator, filters) become
# creatable through CoCreateInstance when it is loaded. The filters built on FFmpeg are a
# module beside it (libsuite-graph-ffmpeg.so, see filters/ffmpeg_module.h), loaded when the
# first of them is made.
find_package(PkgConfig REQUIRED)
# GRAPH_DEPS: everything the graph layer and its FFmpeg filters use (tests link it as a whole).
pkg_check_modules(GRAPH_DEPS REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libswscale libswresample libpulse libudev)
pkg_check_modules(GRAPH_CORE_DEPS REQUIRED IMPORTED_TARGET libpulse libudev)
pkg_check_modules(GRAPH_FFMPEG_DEPS REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)

set(GRAPH_FFMPEG_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filters/asfwriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters/decoders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters/ffcommon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters/splitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters/ffmpeg_entries.cpp)
file(GLOB GRAPH_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture/*.cpp)
list(REMOVE_ITEM GRAPH_SOURCES ${GRAPH_FFMPEG_SOURCES})
add_library(graph_core SHARED ${GRAPH_SOURCES})
set_target_properties(graph_core PROPERTIES OUTPUT_NAME suite-graph)
target_link_libraries(graph_core PUBLIC platform suite_base PRIVATE PkgConfig::GRAPH_CORE_DEPS pthread)
_suite_binary_props(graph_core)
if(NOT SUITE_SANITIZE AND NOT SUITE_FUZZ)
  # Nothing of FFmpeg may be needed here, or every graph process would load it.
  target_link_options(graph_core PRIVATE -Wl,--no-undefined)
endif()

# Hidden visibility: the module exports its entry alone, not second copies of the names the
# graph layer forwards to it.
add_library(graph_ffmpeg MODULE ${GRAPH_FFMPEG_SOURCES})
set_target_properties(graph_ffmpeg PROPERTIES OUTPUT_NAME suite-graph-ffmpeg PREFIX lib)
target_link_libraries(graph_ffmpeg PRIVATE graph_core platform suite_options PkgConfig::GRAPH_FFMPEG_DEPS pthread)
_suite_binary_props(graph_ffmpeg)
# What the suite links: the library, with the module built whenever it is, since whatever
# links the graph layer may make these filters.
add_library(graph INTERFACE)
target_link_libraries(graph INTERFACE graph_core)
add_dependencies(graph graph_ffmpeg)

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
