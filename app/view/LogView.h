#pragma once

#include "IResizable.h"

#include <QQuickItem>

namespace kit {
class Button;
}

namespace app {

// The log overlay: the diagnostic log's text and an OK button.
class LogView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    explicit LogView(QQuickItem* parent = nullptr);

    QQuickItem* txt_field() const { return _txt_field; }
    kit::Button* ok_btn() const { return _ok_btn; }

    void set_text(const QString& text);
    QString text() const;
    void resize(double width, double height, const QString& layout) override;

private:
    void on_focus(bool focused);

    QQuickItem* _txt_field = nullptr;
    kit::Button* _ok_btn = nullptr;
};

} // namespace app
