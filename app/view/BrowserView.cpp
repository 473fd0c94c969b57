/*
 * Runs a web view below a header and ties its events to what the user sees. activate() makes a new
 * web view and place_on_scene() attaches it, at once or, if there is no window yet, later from
 * itemChange(). After that handle_loader_event() shows it when a page completes and hides it on an
 * error or a change of location. deactivate() takes it down, also when the view leaves its window
 * or is destroyed.
 */
#include "BrowserView.h"

#include "Log.h"
#include "Main.h"
#include "utils/Scale.h"
#include "utils/uis/BackBtn.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Stage.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewEvent.h"

namespace app {

namespace {
void enable_ui(bool enabled) {
    if (Main* main = Main::inst())
        main->set_ui_enabled(enabled);
}
} // namespace

BrowserView::BrowserView(const QString& back_mode, QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("browser_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/BrowserView.qml")));
    _back_btn = kit::ResReader::read<BackBtn>(this, QStringLiteral("back_btn_res"));
    _back_btn->set_mode(back_mode);
}

BrowserView::~BrowserView() {
    deactivate();
}

void BrowserView::activate() {
    deactivate();
    _loader = std::make_unique<platform::WebView>();
    for (const QString& type :
         {platform::WebViewEvent::ERROR, platform::WebViewEvent::COMPLETE,
          platform::WebViewEvent::LOCATION_CHANGE, platform::WebViewEvent::LOCATION_CHANGING})
        _loader->add_event_listener(type, this, &BrowserView::handle_loader_event);
    // Starts from an enabled UI, whatever the last location change left.
    enable_ui(true);
    if (window())
        place_on_scene();
    else
        _on_scene_pending = true;
}

void BrowserView::place_on_scene() {
    _on_scene_pending = false;
    if (!_loader)
        return;
    // Beside the view rather than in it: the view is scaled, the web view is
    // laid out in stage pixels, and overlays added later stay above it.
    QQuickItem* scene = parentItem() ? parentItem() : window()->contentItem();
    // Attached before hide_browser(), because set_loader_rect() ignores a web view that is not
    // attached.
    _loader->attach(scene);
    // Stacking works only between siblings, so it is skipped when the web view went into the
    // window's content item.
    if (QQuickItem* item = _loader->item(); item && scene == parentItem())
        item->stackAfter(this);
    _header_h = HEADER_H * scale();
    hide_browser();
}

void BrowserView::deactivate() {
    _on_scene_pending = false;
    if (!_loader)
        return;
    // Moved out first, so _loader is already null during the teardown and a nested deactivate()
    // returns at once.
    std::unique_ptr<platform::WebView> loader = std::move(_loader);
    try {
        // Listeners go before stop(), so nothing raised by stopping reaches handle_loader_event().
        loader->remove_all_listeners();
        loader->stop();
        loader->detach();
        loader->dispose();
    } catch (const std::exception& e) {
        // Logged and not passed on, since the destructor comes through here and an exception
        // leaving it would end the program.
        Log::write(this, "deactivate", e.what());
    }
    // We may be inside one of its events.
    loader.release()->deleteLater();
}

void BrowserView::hide_browser() {
    set_loader_rect(QRectF(0, _header_h, 1, 1));
}

void BrowserView::show_browser() {
    const QSizeF size = scene_size();
    // On a stage of 800 x 1200 with a header of 86, the web view starts at y 86 and is 1114 high.
    set_loader_rect(QRectF(0, _header_h, size.width(), size.height() - _header_h));
}

void BrowserView::set_loader_rect(const QRectF& rect) {
    if (_loader && _loader->attached())
        _loader->set_viewport(rect);
}

QSizeF BrowserView::scene_size() const {
    if (platform::Stage* stage = platform::Stage::of(this))
        return QSizeF(stage->width(), stage->height());
    return window() ? QSizeF(window()->size()) : QSizeF();
}

void BrowserView::handle_loader_event(platform::WebViewEvent& event) {
    const QString& type = event.type();
    // Addresses are logged without query, fragment and user info, which can carry tokens or
    // passwords.
    if (type == platform::WebViewEvent::LOCATION_CHANGE || type == platform::WebViewEvent::LOCATION_CHANGING)
        Log::write(
            this, "handle_loader_event", type,
            event.location().toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
    else
        Log::write(this, "handle_loader_event", type);

    if (type == platform::WebViewEvent::COMPLETE) {
        enable_ui(true);
        _header_h = HEADER_H * scale();
        show_browser();
        if (_loader)
            _loader->assign_focus();
    } else if (type == platform::WebViewEvent::ERROR) {
        enable_ui(true);
        hide_browser();
    } else {
        // A page is on its way: the UI stays off until COMPLETE or ERROR turns it on again.
        enable_ui(false);
        hide_browser();
    }
}

void BrowserView::resize(double width, double height, const QString&) {
    // Landscape follows the width, portrait the height; the scale stays uniform.
    const double factor = width > height ? width / this->width() : height / this->height();
    Scale::applay(this, factor);
    // Kept in stage pixels because the web view is not scaled with this view: at a factor of 2 the
    // header is 172.
    _header_h = HEADER_H * factor;
    set_loader_rect(QRectF(0, _header_h, width, height - _header_h));
}

void BrowserView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    // Only a pending activation is finished here; a view that left its window needs a new
    // activate() after it returns.
    if (value.window && _on_scene_pending)
        place_on_scene();
    else if (!value.window)
        deactivate();
}

} // namespace app
