# Visible windows on X11 through GTK3.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SUITE_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(platform PRIVATE PkgConfig::SUITE_GTK)

suite_test(NAME platform_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/input_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/layered_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/toolkit_log.cpp
  LIBS platform testing_desktop PkgConfig::SUITE_GTK)
