# Skin archives are files users swap and download: the archive reader, the style documents and
# the layout documents must take any bytes without crashing or reading outside their buffers.
suite_fuzz(NAME skin_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_archive_fuzz.cpp LIBS toolkit platform)
suite_fuzz(NAME skin_style SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_style_fuzz.cpp LIBS toolkit platform)
suite_fuzz(NAME skin_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_layout_fuzz.cpp LIBS toolkit platform)
