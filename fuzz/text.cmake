suite_fuzz(NAME text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_fuzz.cpp LIBS platform)
