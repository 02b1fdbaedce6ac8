suite_fuzz(NAME sinkwell_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/sinkwell_frame_fuzz.cpp LIBS sinkwell_convert graph platform)
