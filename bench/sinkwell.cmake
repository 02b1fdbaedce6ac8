# The frame sink's conversion of one 1280 x 720 YUY2 or I420 frame to 24-bit BGR, side by side
# with libswscale converting the same frames in the same run (target: under 0.5 ms a frame on
# one core, and no slower than libswscale).
if(TARGET sinkwell_convert)
  suite_bench(NAME sinkwell_convert
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sinkwell_convert.cpp
    LIBS sinkwell_convert Common graph platform PkgConfig::GRAPH_DEPS)
endif()
