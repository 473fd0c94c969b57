#pragma once

#include <QColor>
#include <QQuickItem>
#include <QString>

namespace kit {

// A single-line text input with a placeholder label under it. The input is
// the scene's own TextInput, a child that covers the widget, so it goes on
// and off the stage with the view that holds the widget and always lies over
// the widget's rectangle. The placeholder shows while the text is empty and
// the input has no focus; writing the text from code decides at once. Tab
// moves the focus to the next field of the screen, in the order they were made.
//
// The soft keyboard takes its language from the system: Qt Quick has no
// per-input language to ask for Russian with.
class InputField : public QQuickItem {
    Q_OBJECT
public:
    static constexpr double DEF_W = 100;
    static constexpr double DEF_H = 30;
    // No automatic capitals (logins are case-sensitive) and no correction.
    static constexpr Qt::InputMethodHints HINTS = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;

    explicit InputField(const QString& placeholder = QString(), QQuickItem* parent = nullptr);

    QString text() const;
    void set_text(const QString& text);
    bool display_as_password() const { return _display_as_password; }
    void set_display_as_password(bool masked);
    QColor font_color() const;
    void set_font_color(const QColor& color);
    QString font_family() const;
    void set_font_family(const QString& family);
    int font_size() const;
    void set_font_size(int pixels);

    bool on_stage() const { return _on_stage; }
    // The native input, a QML TextInput.
    QQuickItem* field() const { return _field; }
    QQuickItem* placeholder() const { return _placeholder; }

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private slots:
    void on_text_changed();

private:
    void on_focus(bool focused);
    void set_font(const QFont& font);
    void fit(const QSizeF& size);
    void restyle_placeholder();

    QQuickItem* _drawing = nullptr;
    QQuickItem* _field = nullptr;
    QQuickItem* _placeholder = nullptr;
    bool _display_as_password = false;
    bool _on_stage = false;
};

} // namespace kit
