#pragma once

#include "IResizable.h"

#include <QQuickItem>

namespace kit {
class Button;
}

namespace app {

// The log overlay: the diagnostic log's text and an OK button, on a panel
// that is wide in landscape and tall in portrait.
class LogView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    // The panel in design units: 900 by 600 in landscape, 600 by 900 in portrait.
    static constexpr double PANEL_LONG = 900;
    static constexpr double PANEL_SHORT = 600;
    static constexpr double MARGIN = 20;      // around the text
    static constexpr double BUTTON_ROW = 100; // below the text, with the OK button
    static constexpr double OK_BOTTOM = 80;   // the OK button's top above the panel's bottom

    explicit LogView(QQuickItem* parent = nullptr);

    QQuickItem* txt_field() const { return _txt_field; }
    kit::Button* ok_btn() const { return _ok_btn; }

    void set_text(const QString& text);
    QString text() const;
    void resize(double width, double height, const QString& layout) override;

private:
    void on_focus(bool focused);

    QQuickItem* _drawing = nullptr;
    QQuickItem* _scroll = nullptr;
    QQuickItem* _txt_field = nullptr;
    kit::Button* _ok_btn = nullptr;
};

} // namespace app
