# The core's tests. The test program lives in a folder of its own (build/tests/hubworks/), which
# is its program folder: each test lays out there what the core looks for next to the program
# (the QMZ library, the "codecs/real" module directory with the test-only engine libraries, the
# helper programs). Tests that change that folder or use the channel's fixed names hold a lock
# shared by all processes, so parallel ctest runs do not meet.
if(NOT SUITE_TESTS)
  return()
endif()
file(GLOB HUBWORKS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp ${CMAKE_CURRENT_LIST_DIR}/CoreTestSupport.cpp)
list(APPEND HUBWORKS_TESTS ${CMAKE_CURRENT_LIST_DIR}/PipelineTestSupport.cpp)
suite_test(NAME Hubworks_tests SOURCES ${HUBWORKS_TESTS} LIBS HubworksCore testing_support platform PictoriaPng
  LABELS unit ipc)
set_target_properties(Hubworks_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/hubworks)
target_compile_definitions(Hubworks_tests PRIVATE SUITE_FAKES_DIR="${SUITE_FAKES_DIR}")
add_dependencies(Hubworks_tests Hubworks QMZFile Pictoria Blendery vcamview suite_fakes suite_resources)

# The engine in real time and the command-line front end as programs of their own: slower, and
# labelled so.
file(GLOB HUBWORKS_LIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/live/*_test.cpp)
suite_test(NAME Hubworks_e2e_tests
  SOURCES ${HUBWORKS_LIVE_TESTS} ${CMAKE_CURRENT_LIST_DIR}/CoreTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/PipelineTestSupport.cpp
          ${CMAKE_SOURCE_DIR}/app/vcamctl/VcamctlCamera.cpp
          ${CMAKE_SOURCE_DIR}/platform/graph/tests/media_fixture.cpp
  LIBS HubworksCore testing_support testing_sound qmzsource_testsongs QMZFile graph platform PictoriaPng
       PkgConfig::GRAPH_DEPS
  LABELS e2e sound)
set_target_properties(Hubworks_e2e_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/hubworks)
target_compile_definitions(Hubworks_e2e_tests PRIVATE SUITE_FAKES_DIR="${SUITE_FAKES_DIR}")
add_dependencies(Hubworks_e2e_tests Hubworks QMZFile Pictoria Blendery Lenscatch Sinkwell vcamview vcamctl suite_fakes suite_resources
  Reelcast QMZSource)

# A second engine in a process of its own, beside the tests so that it finds the same program folder.
suite_test_helper(NAME hubworks_engine_child FOR Hubworks_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers/engine_child.cpp
  LIBS platform engine_interfaces)
set_target_properties(hubworks_engine_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/hubworks)
