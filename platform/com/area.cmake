# COM tests load a small in-process server module built next to the test executable.
suite_test(NAME platform_com_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/guid_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/cocreate_test.cpp
  LIBS platform)
suite_test_helper(NAME platform_com_testmodule MODULE FOR platform_com_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/test_module.cpp LIBS platform)
