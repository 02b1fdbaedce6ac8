# The web view's engine (WebKitGTK) in a module of its own, loaded by the platform on the first
# web view: programs that show no web page never load the engine.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SUITE_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
add_library(platform_webview MODULE ${CMAKE_CURRENT_LIST_DIR}/web_view_gtk.cpp)
set_target_properties(platform_webview PROPERTIES OUTPUT_NAME suite-webview PREFIX lib)
target_link_libraries(platform_webview PRIVATE platform_ui platform suite_options PkgConfig::SUITE_WEBKIT PkgConfig::SUITE_GTK)
_suite_binary_props(platform_webview)
