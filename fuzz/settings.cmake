suite_fuzz(NAME registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_fuzz.cpp LIBS platform)
suite_fuzz(NAME profile SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_fuzz.cpp LIBS platform)
