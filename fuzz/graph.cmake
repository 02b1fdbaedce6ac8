suite_fuzz(NAME graph_media SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_media_fuzz.cpp LIBS graph platform)
