# Registry and ini tests; the writer helper runs as separate processes to race real writers.
suite_test(NAME platform_registry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/registry_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/profile_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/writable_test.cpp
  LIBS platform)
suite_test_helper(NAME platform_registry_writer FOR platform_registry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/writer.cpp LIBS platform)
