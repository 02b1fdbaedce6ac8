# Screen copies read the X server directly (Xlib and its shared-memory extension).
find_package(X11 REQUIRED)
if(NOT X11_XShm_FOUND)
  message(FATAL_ERROR "The X shared-memory extension headers (libxext-dev) are missing")
endif()
target_include_directories(platform SYSTEM PRIVATE ${X11_INCLUDE_DIR})
target_link_libraries(platform PRIVATE X11::X11 X11::Xext)

# Device contexts draw with cairo and lay out text with Pango on fontconfig.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SUITE_GFX REQUIRED IMPORTED_TARGET cairo pangocairo pangoft2 fontconfig)
target_link_libraries(platform PRIVATE PkgConfig::SUITE_GFX)

if(SUITE_TESTS)
  # A private X server and a painter for the tests of screen copies, here and above the platform.
  add_library(platform_gfx_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/x_test_server.cpp)
  target_link_libraries(platform_gfx_testing PUBLIC suite_base PRIVATE X11::X11)

  suite_test(NAME platform_gfx_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/screen_test.cpp
    LIBS platform platform_gfx_testing X11::X11)
endif()

suite_test(NAME platform_gdi_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/gdi_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/text_test.cpp
  LIBS platform)
