# Per-frame work of the text processor at the default output size.
if(TARGET PictoriaText)
  suite_bench(NAME text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_draw.cpp LIBS PictoriaText)
  add_dependencies(bench_text suite_resources)
endif()
