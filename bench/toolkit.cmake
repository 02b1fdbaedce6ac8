# The window host: relayout and repaint of a large element tree into the back buffer.
if(TARGET toolkit)
  suite_bench(NAME toolkit_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_window.cpp LIBS toolkit platform)
endif()
if(TARGET toolkit)
  suite_bench(NAME toolkit_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_list.cpp LIBS toolkit platform)
endif()
