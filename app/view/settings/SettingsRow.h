#pragma once

#include <QQuickItem>
#include <QString>

namespace app {

class CheckListLine;

// A row of the settings list: a drawing 120 units high with a grey line along
// its bottom. It keeps the width and height last set and lays itself out again
// whenever either changes.
class SettingsRow : public QQuickItem {
    Q_OBJECT
public:
    static constexpr double DESIGN_H = 120;
    static constexpr double MARGIN = 40; // captions' and toggles' distance from the edges

    QQuickItem* drawing() const { return _drawing; }
    CheckListLine* delimiter() const { return _delimiter; }

protected:
    SettingsRow(const QString& drawing, QQuickItem* parent);

    // The rows' common scale: height / 120.
    double k() const { return height() / DESIGN_H; }
    // Scaled by k at x 40·k, centred vertically.
    void place_caption(QQuickItem* caption, double y) const;
    // A toggle scaled by k, 40·k from the right edge, centred vertically.
    void place_toggle(QQuickItem* toggle) const;
    // A button as high as the row, flush right.
    void place_button(QQuickItem* button) const;
    double centred_y(const QQuickItem* item) const;

    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    virtual void layout() = 0;
    // The children are read in the subclasses' constructors; until then nothing lays out.
    void ready();

private:
    void relayout();

    QQuickItem* _drawing = nullptr;
    CheckListLine* _delimiter = nullptr;
    bool _ready = false;
};

} // namespace app
