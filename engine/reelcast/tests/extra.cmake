# The player's tests load Reelcast.so by file name and play media made at test time; the sound
# is heard from the sink scripts/test starts.
if(NOT SUITE_TESTS)
  return()
endif()
suite_test(NAME Reelcast_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_test.cpp ${CMAKE_SOURCE_DIR}/platform/graph/tests/media_fixture.cpp
  LIBS ReelcastCore qmzsource_testsongs QMZFile testing_support testing_sound graph platform PkgConfig::GRAPH_DEPS
  LABELS unit sound)
# The test's own program folder, where it links the rule file.
set_target_properties(Reelcast_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/reelcast)
add_dependencies(Reelcast_tests Reelcast QMZSource Pictoria suite_resources)
