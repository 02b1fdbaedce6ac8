suite_fuzz(NAME asf_header SOURCES ${CMAKE_CURRENT_LIST_DIR}/asf_header_fuzz.cpp LIBS qmzsource_reader)
