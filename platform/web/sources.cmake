# The embedded web view. Its QML item (Qt WebView, QtWebEngine behind it on
# desktop) is imported when the first view is made; nothing here links Qt
# WebView or the web engine, whose libraries alone cost a process about 30 MB
# and whose start-up hook loads the engine into every process that links them.
target_sources(platform PRIVATE web/WebView.h web/WebView.cpp web/WebViewEvent.h)
# The engine's certificate errors are decided in a module of their own,
# loaded with the first page; it lies beside the application.
find_package(Qt6 QUIET COMPONENTS WebEngineCore)
if(Qt6WebEngineCore_FOUND)
    add_library(orbel-webgate MODULE web/CertificateGate.h web/CertificateGate.cpp)
    target_include_directories(orbel-webgate PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(orbel-webgate PRIVATE Qt6::Core Qt6::Network Qt6::WebEngineCore)
    set_target_properties(orbel-webgate PROPERTIES AUTOMOC ON PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
    add_dependencies(platform orbel-webgate)
    # Tests run from their own folders and find it where the build put it.
    target_compile_definitions(platform PRIVATE ORBEL_WEBGATE_DIR="${CMAKE_BINARY_DIR}/app")
endif()
