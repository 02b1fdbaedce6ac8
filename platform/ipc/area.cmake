suite_program(NAME platform_ipc_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/child.cpp LIBS platform)
set_target_properties(platform_ipc_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
suite_test(NAME platform_ipc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/named_mutex_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/named_file_mapping_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/named_event_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/named_object_test.cpp
  LIBS platform)
if(TARGET platform_ipc_tests)
  add_dependencies(platform_ipc_tests platform_ipc_child)
endif()
