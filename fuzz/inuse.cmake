suite_fuzz(NAME inuse SOURCES ${CMAKE_CURRENT_LIST_DIR}/inuse_fuzz.cpp LIBS ProcscanCore InUseListFormat platform)
