# Registry and ini tests; the writer helper runs as separate processes to race real writers.
if(SUITE_TESTS)
  suite_program(NAME platform_registry_writer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/writer.cpp LIBS platform)
  set_target_properties(platform_registry_writer PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${SUITE_BIN_DIR}")
  suite_test(NAME platform_registry_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/registry_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/profile_test.cpp
    LIBS platform)
  add_dependencies(platform_registry_tests platform_registry_writer)
endif()
