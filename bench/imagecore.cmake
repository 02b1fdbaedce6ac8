# Per-frame work of the image core at the default output size.
if(TARGET PictoriaCore)
  suite_bench(NAME imagecore SOURCES ${CMAKE_CURRENT_LIST_DIR}/imagecore_effects.cpp LIBS PictoriaCore)
endif()
