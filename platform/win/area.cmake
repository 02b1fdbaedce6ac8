# Windows and messages: tests and the helper program that owns windows in a second process.
suite_program(NAME platform_win_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/peer.cpp LIBS platform)
set_target_properties(platform_win_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
suite_test(NAME platform_win_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/timer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/remote_test.cpp
  LIBS platform)
if(TARGET platform_win_tests)
  add_dependencies(platform_win_tests platform_win_peer)
endif()
