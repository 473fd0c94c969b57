#pragma once

#include "kit/uis/Button.h"

namespace app {

// A button that stretches, with a text label: a left, a centre and a right
// background piece under the label.
class LabledBtn : public kit::Button {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LabledBtn(QQuickItem* parent = nullptr);

    QString text() const;
    // Shows the text on the label, which is sized to it and centred.
    void set_text(const QString& text);
    // Stretches the centre piece to the new width and centres the label again.
    void set_width(double width);

    QQuickItem* label() const { return _label; }
    QQuickItem* left_bg() const { return _left_bg; }
    QQuickItem* center_bg() const { return _center_bg; }
    QQuickItem* right_bg() const { return _right_bg; }

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

private:
    void stretch();
    void fit_label();

    QQuickItem* _drawing = nullptr;
    QQuickItem* _label = nullptr;
    QQuickItem* _shadow = nullptr;
    QQuickItem* _left_bg = nullptr;
    QQuickItem* _center_bg = nullptr;
    QQuickItem* _right_bg = nullptr;
};

} // namespace app
