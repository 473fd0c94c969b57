#pragma once

#include "platform/EventDispatcher.h"

#include <QColor>
#include <QQuickItem>

namespace app {

// A row of a check list: a background, a caption and a check mark. It is
// checked exactly while the mark shows. None of its parts takes pointer
// input, so a tap anywhere on it belongs to the list.
class CheckListItem : public QQuickItem, public platform::EventDispatcher {
    Q_OBJECT
public:
    static inline const QColor CHECKED_COLOR = QColor(0x32, 0x4F, 0x85);
    static inline const QColor UNCHECKED_COLOR = QColor(0x00, 0x00, 0x00);
    static constexpr double MARK_RIGHT = 21; // the mark's gap to the right edge
    static constexpr double CAPTION_SPARE = 30;

    explicit CheckListItem(const QString& caption, bool checked = false, QQuickItem* parent = nullptr);

    QString caption() const;
    bool checked() const;
    // Shows or hides the mark, recolours the caption and raises CheckEvent::CHANGED.
    void set_checked(bool checked);
    // Lays the background, the mark and the caption out for the width.
    void set_width(double width);

    QQuickItem* bg() const { return _bg; }
    QQuickItem* caption_txt() const { return _caption; }
    QQuickItem* galka() const { return _galka; }

private:
    QQuickItem* _bg = nullptr;
    QQuickItem* _caption = nullptr;
    QQuickItem* _galka = nullptr;
};

} // namespace app
