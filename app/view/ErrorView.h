#pragma once

#include "IResizable.h"

#include <QQuickItem>

namespace kit {
class Button;
}

namespace app {

// The error overlay: one message and an OK button.
class ErrorView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    explicit ErrorView(QQuickItem* parent = nullptr);

    QQuickItem* message_txt() const { return _message_txt; }
    kit::Button* ok_btn() const { return _ok_btn; }

    // Shows the message, centred in the space above the OK button.
    void set_text(const QString& text);
    void resize(double width, double height, const QString& layout) override;

private:
    QQuickItem* _message_txt = nullptr;
    kit::Button* _ok_btn = nullptr;
};

} // namespace app
