#pragma once

#include "IResizable.h"
#include "model/vkApiWrappers/IWebHost.h"
#include "utils/uis/BackMode.h"

#include "platform/web/WebView.h"

#include <QQuickItem>
#include <memory>

namespace platform {
class WebViewEvent;
}

namespace app {

class BackBtn;

// The in-app browser screen: a header strip with the back button and a web
// view below it. The web view exists only while the screen is active; it is
// hidden while a page loads and drives the loading indicator. Which address
// it loads and where back leads belong to the controller that owns it.
class BrowserView : public QQuickItem, public IResizable, public IWebHost {
    Q_OBJECT
public:
    static constexpr double HEADER_H = 86; // design units

    explicit BrowserView(const QString& back_mode = BackMode::DEFAULT, QQuickItem* parent = nullptr);
    ~BrowserView() override;

    // Makes the web view, hidden until a page completes.
    void activate();
    // Stops and drops the web view; harmless without one.
    void deactivate();
    // Leaves the web view present but unseen: 1 x 1 just below the header.
    void hide_browser();

    // The web view, none while the screen is not active.
    platform::WebView* loader() const override { return _loader.get(); }
    BackBtn* back_btn() const { return _back_btn; }
    double header_height() const { return _header_h; }

    void resize(double width, double height, const QString& layout) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void place_on_scene();
    void handle_loader_event(platform::WebViewEvent& event);
    void show_browser();
    void set_loader_rect(const QRectF& rect);
    QSizeF scene_size() const;

    BackBtn* _back_btn = nullptr;
    std::unique_ptr<platform::WebView> _loader;
    double _header_h = HEADER_H;
    bool _on_scene_pending = false;
};

} // namespace app
