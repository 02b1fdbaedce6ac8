# The two lyric parsers, one target each (the file format decides which parser a file meets).
foreach(format ksc lrc)
  suite_fuzz(NAME ${format} SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyric_fuzz.cpp LIBS Common platform)
  string(TOUPPER ${format} upper)
  target_compile_definitions(fuzz_${format} PRIVATE LYRIC_FUZZ_${upper}=1)
endforeach()
