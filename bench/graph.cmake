# Decoding and converting a 720p H.264 file to RGB24 through the filter graph, per frame, side
# by side with `ffmpeg -threads 1 -f null` on the same file (target: within 1.1x of it).
if(TARGET graph)
  suite_bench(NAME graph_decode
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_decode.cpp ${CMAKE_SOURCE_DIR}/platform/graph/tests/media_fixture.cpp
    LIBS graph platform PkgConfig::GRAPH_DEPS)
endif()
