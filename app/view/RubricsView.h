#pragma once

#include "IResizable.h"

#include <QQuickItem>

namespace kit {
class Button;
}

namespace app {

class BackBtn;
class CheckList;

// The rubric chooser: a header with the back button to the settings, and the
// list of rubrics below it.
class RubricsView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    static constexpr double HEADER_H = 86;

    explicit RubricsView(QQuickItem* parent = nullptr);

    void resize(double width, double height, const QString& layout) override;

    CheckList* list() const { return _list; }
    BackBtn* back_btn() const { return _back_btn; }
    kit::Button* ok_btn() const { return _ok_btn; }
    QQuickItem* bg() const { return _bg; }

private:
    QQuickItem* _bg = nullptr;
    BackBtn* _back_btn = nullptr;
    kit::Button* _ok_btn = nullptr;
    CheckList* _list = nullptr;
};

} // namespace app
