# The embedded web view. QtWebView::initialize() must run before the
# application object, so the executables link Qt WebView through this library.
find_package(Qt6 REQUIRED COMPONENTS WebView)
target_sources(platform PRIVATE web/WebView.h web/WebView.cpp web/WebViewEvent.h)
target_link_libraries(platform PUBLIC Qt6::WebView)
# On desktop QtWebEngine is behind it, and its certificate errors reach us.
find_package(Qt6 QUIET COMPONENTS WebEngineCore)
if(Qt6WebEngineCore_FOUND)
    target_link_libraries(platform PRIVATE Qt6::WebEngineCore)
    target_compile_definitions(platform PRIVATE ORBEL_WEBENGINE)
endif()
