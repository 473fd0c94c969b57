#pragma once

#include "IResizable.h"

#include <QColor>
#include <QQuickItem>

class QValidator;

namespace kit {
class Button;
}

namespace app {

class BackBtn;

// The description editor: one wrapping text field that takes only Latin and
// Cyrillic letters without Ё, digits, the space and . , ? ! from the user.
// Text put in by the program (the hint, the stored description) is shown as it is.
class DescriptionView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    static inline const QString FONT = QStringLiteral("Trebuchet MS");
    static constexpr double FONT_SIZE = 32;
    static inline const QColor FONT_COLOR = QColor(0x99, 0x99, 0x99);

    explicit DescriptionView(QQuickItem* parent = nullptr);
    ~DescriptionView() override;

    void resize(double width, double height, const QString& layout) override;

    // The field, a QML TextInput.
    QQuickItem* description_txt() const { return _field; }
    kit::Button* ok_btn() const { return _ok_btn; }
    BackBtn* back_btn() const { return _back_btn; }
    QQuickItem* bg() const { return _bg; }

    QString text() const;
    // From the program: past the restriction.
    void set_text(const QString& text);

    // Whether a character may be typed or pasted.
    static bool allowed(QChar c);

private slots:
    void remember_text();

private:
    void on_focus(bool focused);
    void restyle();

    QQuickItem* _field = nullptr;
    kit::Button* _ok_btn = nullptr;
    BackBtn* _back_btn = nullptr;
    QQuickItem* _bg = nullptr;
    QValidator* _filter = nullptr;
    int _font_size = int(FONT_SIZE);
};

} // namespace app
