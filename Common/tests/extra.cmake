# Test-only modules for the Common tests. They live in the tests folder, not in the program
# folder, so they are not on the loader's normal search path (the platform library's RUNPATH is
# the program folder); the program folder of the test program is the tests folder.
if(NOT TARGET Common_tests)
  return()
endif()

target_sources(Common_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test_environment.cpp)

foreach(probe a b)
  suite_test_helper(NAME common_probe_${probe} MODULE FOR Common_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/probe_module.cpp LIBS Common platform)
  target_compile_definitions(common_probe_${probe} PRIVATE PROBE_NAME="${probe}")
endforeach()
