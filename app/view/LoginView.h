#pragma once

#include "IResizable.h"

#include <QColor>
#include <QQuickItem>
#include <QRectF>

namespace kit {
class Button;
class InputField;
} // namespace kit

namespace app {

// The login screen: the background, the form with its three buttons, and
// the login and password fields laid over the form. It lies at the stage's
// origin and lays itself out in stage pixels.
class LoginView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    static constexpr double HOLDER_W = 727; // the form's design width
    static constexpr double TEXT_W_ALBUM = 680;
    static constexpr double TEXT_W_BOOK = 500;
    static constexpr double TEXT_H = 48;
    static constexpr double TEXT_START_W = 700;
    static constexpr double FONT_SIZE = 32;
    static inline const QString FONT = QStringLiteral("Tahoma");
    static inline const QColor FONT_COLOR = QColor(0x80, 0x80, 0x80);

    explicit LoginView(QQuickItem* parent = nullptr);

    kit::InputField* field_login() const { return _field_login; }
    kit::InputField* field_pass() const { return _field_pass; }
    kit::Button* enter_btn() const { return _enter_btn; }
    kit::Button* enter_vk_btn() const { return _enter_vk_btn; }
    kit::Button* enter_fb_btn() const { return _enter_fb_btn; }
    QQuickItem* bg() const { return _bg; }
    QQuickItem* holder() const { return _holder; }
    QQuickItem* bg_book() const { return _bg_book; }
    QQuickItem* bg_album() const { return _bg_album; }
    // What the soft keyboard must leave visible, in stage pixels.
    QRectF keyboard_area() const { return _keyboard_area; }

    void resize(double width, double height, const QString& layout) override;

private:
    kit::InputField* make_field(const QString& placeholder);
    double fit_background(double width, double height, bool album);
    void place_buttons(bool album);

    QQuickItem* _bg = nullptr;
    QQuickItem* _holder = nullptr;
    QQuickItem* _bg_book = nullptr;
    QQuickItem* _bg_album = nullptr;
    kit::Button* _enter_btn = nullptr;
    kit::Button* _enter_vk_btn = nullptr;
    kit::Button* _enter_fb_btn = nullptr;
    kit::InputField* _field_login = nullptr;
    kit::InputField* _field_pass = nullptr;
    QRectF _keyboard_area;
};

} // namespace app
