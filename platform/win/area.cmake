# Windows and messages: tests and the helper program that owns windows in a second process.
suite_test(NAME platform_win_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/timer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/remote_test.cpp
  LIBS platform)
suite_test_helper(NAME platform_win_peer FOR platform_win_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/peer.cpp LIBS platform)
