#include "StageDrawing.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#if ORBEL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {
// What prepare() found.
bool prepared_software = false;
#if ORBEL_HAVE_XCB
// prepare()'s own connection, held until the application has one: an X
// server that loses its last client resets itself (Xvfb does, as started by
// default), and the application's connection would wait some 40 ms for that.
xcb_connection_t* probe_connection = nullptr;
#endif

bool renderer_chosen() {
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
           !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

bool env_true(const QString& value) {
    const QString v = value.trimmed().toLower();
    return !v.isEmpty() && v != QLatin1String("0") && v != QLatin1String("false");
}

#if ORBEL_HAVE_XCB
// Mesa renders on a GPU through DRI3 or DRI2; the vendor's driver speaks its
// own GLX extension. Without any of them GLX falls back to its rasteriser.
bool x_offers_direct_rendering(xcb_connection_t* connection) {
    static const char* const NAMES[] = {"DRI3", "DRI2", "NV-GLX"};
    xcb_query_extension_cookie_t cookies[std::size(NAMES)];
    for (std::size_t i = 0; i < std::size(NAMES); ++i)
        cookies[i] = xcb_query_extension(connection, std::uint16_t(std::strlen(NAMES[i])), NAMES[i]);
    bool present = false;
    for (const auto& cookie : cookies) {
        if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
            present = present || reply->present;
            std::free(reply);
        }
    }
    return present;
}
#endif
} // namespace

bool StageDrawing::gl_in_software(const Facts& facts) {
    if (facts.renderer_chosen)
        return false;
    if (facts.platform != QLatin1String("xcb"))
        return false;
    const QString gallium = facts.gallium_driver.trimmed().toLower();
    return !facts.direct_rendering || env_true(facts.libgl_always_software) ||
           gallium == QLatin1String("llvmpipe") || gallium == QLatin1String("softpipe");
}

StageDrawing::Facts StageDrawing::read() {
    Facts facts;
    facts.platform = QGuiApplication::platformName();
    facts.libgl_always_software = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
    facts.gallium_driver = qEnvironmentVariable("GALLIUM_DRIVER");
    facts.renderer_chosen = renderer_chosen();
#if ORBEL_HAVE_XCB
    if (facts.platform == QLatin1String("xcb"))
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* connection = x11->connection())
                facts.direct_rendering = x_offers_direct_rendering(connection);
#endif
    return facts;
}

void StageDrawing::prepare() {
#if ORBEL_HAVE_XCB
    if (renderer_chosen() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // Only where Qt will choose X: named, or by default outside a Wayland session.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() ? !platform.startsWith(QLatin1String("xcb"))
                            : qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return;
    if (probe_connection)
        xcb_disconnect(probe_connection);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    probe_connection = connection;
    Facts facts;
    facts.platform = QStringLiteral("xcb");
    facts.libgl_always_software = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE");
    facts.gallium_driver = qEnvironmentVariable("GALLIUM_DRIVER");
    const bool connected = !xcb_connection_has_error(connection);
    if (connected)
        facts.direct_rendering = x_offers_direct_rendering(connection);
    if (!connected || !gl_in_software(facts))
        return;
    prepared_software = true;
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
}

bool StageDrawing::choose() {
#if ORBEL_HAVE_XCB
    if (probe_connection) {
        xcb_disconnect(probe_connection);
        probe_connection = nullptr;
    }
#endif
    const bool software =
        prepared_software ? QGuiApplication::platformName() == QLatin1String("xcb") : gl_in_software(read());
    if (!software)
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

} // namespace platform
