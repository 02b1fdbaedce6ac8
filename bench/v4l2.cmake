suite_bench(NAME v4l2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/v4l2_convert.cpp LIBS VCamViewCore testing_support platform)
