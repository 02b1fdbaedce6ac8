suite_fuzz(NAME sinkwell_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/sinkwell_frame_fuzz.cpp LIBS sinkwell_convert graph platform)
suite_fuzz(NAME whitening_preset SOURCES ${CMAKE_CURRENT_LIST_DIR}/whitening_preset_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/app/vcamctl/VcamctlCamera.cpp LIBS Common engine_interfaces platform)
