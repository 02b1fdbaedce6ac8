suite_fuzz(NAME qmztool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qmztool_fuzz.cpp ${CMAKE_SOURCE_DIR}/tools/qmztool/QmzTool.cpp
          ${CMAKE_SOURCE_DIR}/formats/qmzfile/QMZFormat.cpp
  LIBS QMZFile platform)
