# Visible windows on X11 through GTK3, in the UI library; they paint with the drawing code of
# the base library (cairo, Pango) and reach the X server of screen copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SUITE_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(platform_ui PRIVATE PkgConfig::SUITE_GTK PkgConfig::SUITE_GFX X11::X11)
target_include_directories(platform_ui SYSTEM PRIVATE ${X11_INCLUDE_DIR})

suite_test(NAME platform_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/input_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/layered_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/toolkit_log.cpp
  LIBS platform_ui platform testing_desktop PkgConfig::SUITE_GTK)
