#pragma once

#include <QColor>
#include <QQuickItem>

namespace app {

// A filled rectangle drawn from code: the grey delimiter under the settings
// rows and between the rubric list's rows.
class CheckListLine : public QQuickItem {
    Q_OBJECT
public:
    static inline const QColor COLOR = QColor(0x9E, 0x9E, 0x9E);
    static constexpr double THICKNESS = 2;

    explicit CheckListLine(QQuickItem* parent = nullptr, const QColor& color = COLOR);

    QColor color() const { return _color; }

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QColor _color;
};

} // namespace app
