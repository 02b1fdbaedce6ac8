suite_program(NAME platform_base_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/child.cpp LIBS platform)
set_target_properties(platform_base_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
suite_test(NAME platform_base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/time_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/process_test.cpp
  LIBS platform)
if(TARGET platform_base_tests)
  suite_module(NAME platform_base_pin_module SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/pin_module.cpp)
  set_target_properties(platform_base_pin_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(platform_base_tests platform_base_child platform_base_pin_module)
endif()
