suite_fuzz(NAME wav SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav_fuzz.cpp ${CMAKE_SOURCE_DIR}/audio/chimebox/WavReader.cpp
  LIBS platform)
