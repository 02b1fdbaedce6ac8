# The text processor of Pictoria (CGraphicsOnBmp): cairo, Pango and fontconfig, linked privately
# into the module. Included by engine/imagecore/CMakeLists.txt after the module is declared.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PICTORIA_TEXT_DEPS REQUIRED IMPORTED_TARGET cairo pangocairo pangoft2 fontconfig)

set(PICTORIA_TEXT_DIR ${CMAKE_CURRENT_LIST_DIR})
suite_static(NAME PictoriaText
  SOURCES
    ${PICTORIA_TEXT_DIR}/FontSetup.cpp
    ${PICTORIA_TEXT_DIR}/GraphicsOnBmp.cpp
    ${PICTORIA_TEXT_DIR}/OutlineCache.cpp
    ${PICTORIA_TEXT_DIR}/ShadowSurface.cpp
    ${PICTORIA_TEXT_DIR}/TextFont.cpp
    ${PICTORIA_TEXT_DIR}/TextLayout.cpp
  LIBS Common platform)
# The headers name cairo and Pango types; callers of the module never see them.
target_link_libraries(PictoriaText PUBLIC PkgConfig::PICTORIA_TEXT_DEPS)
target_link_libraries(Pictoria PRIVATE PictoriaText)

file(GLOB PICTORIA_TEXT_TESTS CONFIGURE_DEPENDS ${PICTORIA_TEXT_DIR}/tests/*.cpp)
if(PICTORIA_TEXT_TESTS)
  suite_test(NAME Pictoria_text_tests SOURCES ${PICTORIA_TEXT_TESTS} LIBS PictoriaText platform)
  if(TARGET Pictoria_text_tests)
    # The tests load the shipped font configuration from the program folder and the module by name,
    # and leave their rendered frames as PNG files for people to look at.
    add_dependencies(Pictoria_text_tests Pictoria suite_resources)
    target_compile_definitions(Pictoria_text_tests PRIVATE
      PICTORIA_TEXT_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/artifacts/text")
  endif()
endif()
