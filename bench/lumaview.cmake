# The desktop program's start: from launching Lumaview to its main window on screen.
if(TARGET Lumaview AND TARGET testing_desktop)
  suite_bench(NAME lumaview_start SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumaview_start.cpp
    LIBS testing_desktop testing_support platform)
  add_dependencies(bench_lumaview_start Lumaview)
endif()
