# The desktop program's readers of outside files: config.xml from the configuration service and
# a data.db that may be damaged. Seeds: fuzz/corpus/config_xml (two documents) and
# fuzz/corpus/data_store (two small data.db files with the ten tables, page size 512: one empty,
# one with a row in most tables and thumbnails of the wrong size).
if(TARGET lumaview_core)
  suite_fuzz(NAME config_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_xml_fuzz.cpp LIBS lumaview_core platform)
  suite_fuzz(NAME data_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_store_fuzz.cpp LIBS lumaview_core platform)
endif()
