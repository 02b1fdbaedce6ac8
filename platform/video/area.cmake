suite_test(NAME platform_video_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/v4l2_output_test.cpp
  LIBS testing_support platform)
