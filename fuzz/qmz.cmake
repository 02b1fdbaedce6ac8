suite_fuzz(NAME qmz SOURCES ${CMAKE_CURRENT_LIST_DIR}/qmz_fuzz.cpp LIBS QMZFile platform)
