#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kit {

// The basic button of the drawings: a hand cursor, and clicked() when a press
// and a release of the left button both fall on it. Its children take no
// pointer input of their own.
class Button : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit Button(QQuickItem* parent = nullptr);

signals:
    void clicked();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    static void take_input_from(QQuickItem* item);

    bool _pressed = false;
};

} // namespace kit
