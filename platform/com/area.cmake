# COM tests load a small in-process server module built next to the test executable.
if(SUITE_TESTS)
  suite_module(NAME platform_com_testmodule
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/test_module.cpp LIBS platform)
  set_target_properties(platform_com_testmodule PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${SUITE_BIN_DIR}")
  suite_test(NAME platform_com_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/guid_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/cocreate_test.cpp
    LIBS platform)
  add_dependencies(platform_com_tests platform_com_testmodule)
endif()
