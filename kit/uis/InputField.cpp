/*
 * Wraps a text input and a hint label, both found in a loaded QML drawing, as one widget. The
 * input holds the text, font and colour; the getters read them back from it, and changes of style
 * are copied to the label. The label's visibility follows the text and the focus. The drawing, the
 * input and the label share the widget's size.
 */
#include "InputField.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Fonts.h"

#include <QFont>

namespace kit {

namespace {
// TextInput.EchoMode
constexpr int ECHO_NORMAL = 0;
constexpr int ECHO_PASSWORD = 2;
} // namespace

// The input and the label are reached through property names and a string-based connect, since
// their Qt classes are private. A misspelt name there shows up at run time, not when compiling.
InputField::InputField(const QString& placeholder, QQuickItem* parent) : QQuickItem(parent) {
    _drawing = platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/Kit/uis/InputField.qml")));
    _placeholder =
        qobject_cast<QQuickItem*>(ResReader::read(_drawing, QStringLiteral("placeholder_res"), "QQuickText"));
    _field =
        qobject_cast<QQuickItem*>(ResReader::read(_drawing, QStringLiteral("field_res"), "QQuickTextInput"));
    // Presses on the label reach the input above it, never the label.
    _placeholder->setAcceptedMouseButtons(Qt::NoButton);
    _placeholder->setProperty("text", placeholder);
    _field->setProperty("inputMethodHints", static_cast<int>(HINTS));
    // Both die with the widget, so the connection cannot outlive either.
    connect(_field, &QQuickItem::activeFocusChanged, this, &InputField::on_focus);
    // Typing into a field whose hint shows (emptied while it had the focus) hides the hint.
    connect(_field, SIGNAL(textChanged()), this, SLOT(on_text_changed()));
    setSize(QSizeF(DEF_W, DEF_H));
    fit(size());
    restyle_placeholder();
    // A window gained through the parent in the base constructor never reached this class's
    // itemChange(), so the starting state is read here.
    _on_stage = window() != nullptr;
}

QString InputField::text() const {
    return _field->property("text").toString();
}

void InputField::set_text(const QString& text) {
    _field->setProperty("text", text);
    // Needed beside on_text_changed(), which can hide the hint but not bring it back when the text
    // is cleared.
    _placeholder->setVisible(text.isEmpty());
}

void InputField::set_display_as_password(bool masked) {
    _display_as_password = masked;
    // Masking affects the display alone; text() still returns the real characters.
    _field->setProperty("echoMode", masked ? ECHO_PASSWORD : ECHO_NORMAL);
}

QColor InputField::font_color() const {
    return _field->property("color").value<QColor>();
}

void InputField::set_font_color(const QColor& color) {
    _field->setProperty("color", color);
    restyle_placeholder();
}

QString InputField::font_family() const {
    // Gives the resolved family, which may differ from the name passed to set_font_family().
    return _field->property("font").value<QFont>().family();
}

void InputField::set_font_family(const QString& family) {
    QFont font = _field->property("font").value<QFont>();
    // The embedded face behind the name the drawings use.
    font.setFamily(platform::Fonts::family(family));
    set_font(font);
}

int InputField::font_size() const {
    // QFont reports -1 here when its size was set in points.
    return _field->property("font").value<QFont>().pixelSize();
}

void InputField::set_font_size(int pixels) {
    // The font is read, altered and written back whole, so its other attributes survive.
    QFont font = _field->property("font").value<QFont>();
    font.setPixelSize(pixels);
    set_font(font);
}

void InputField::set_font(const QFont& font) {
    _field->setProperty("font", font);
    restyle_placeholder();
}

void InputField::restyle_placeholder() {
    _placeholder->setProperty("font", _field->property("font"));
    _placeholder->setProperty("color", _field->property("color"));
}

// Focus hides the hint even over an empty field; losing it brings the hint back if there is still
// no text.
void InputField::on_focus(bool focused) {
    if (focused)
        _placeholder->setVisible(false);
    else if (text().isEmpty())
        _placeholder->setVisible(true);
}

// Deleting the last character does not show the hint; that waits until the focus leaves.
void InputField::on_text_changed() {
    if (!text().isEmpty())
        _placeholder->setVisible(false);
}

void InputField::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    // A move without a change of size needs no refit.
    if (_field && new_geometry.size() != old_geometry.size())
        fit(new_geometry.size());
}

void InputField::fit(const QSizeF& size) {
    _drawing->setSize(size);
    _field->setSize(size);
    _placeholder->setSize(size);
}

void InputField::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // The change data is a union whose window member is valid for this kind of change, so the kind
    // is tested first. A null window means the item has left its scene.
    if (change == ItemSceneChange)
        _on_stage = value.window != nullptr;
}

} // namespace kit
