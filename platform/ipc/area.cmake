suite_test(NAME platform_ipc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/named_mutex_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/named_file_mapping_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/named_event_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/named_object_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/instance_lock_test.cpp
  LIBS platform)
suite_test_helper(NAME platform_ipc_child FOR platform_ipc_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/child.cpp LIBS platform)
