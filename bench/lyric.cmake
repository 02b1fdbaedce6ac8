# Splitting lyric files into lines, long lines cut into pieces.
if(TARGET Common)
  suite_bench(NAME lyric SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyric_split.cpp LIBS Common platform)
endif()
