suite_fuzz(NAME rule_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/rule_file_fuzz.cpp LIBS player_graph)
