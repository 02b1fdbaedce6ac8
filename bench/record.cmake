# The recorder's CPU use while it records 640 x 480 at 15 frames a second with sound (target:
# under 10 % of one core), side by side with the ffmpeg command line encoding the same frames and
# sound with wmv2 and wmav2.
if(TARGET tapewright_core)
  suite_bench(NAME record_cpu
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_cpu.cpp
    LIBS tapewright_core platform)
endif()
