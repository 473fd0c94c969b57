/*
 * Builds the login screen from its QML drawing and lays two input fields over the form. The form's
 * parts are looked up inside the holder and placed in its design units, so they scale with it; the
 * fields are children of the view and get pixel positions worked out to match the form's boxes.
 * Each resize first fits the background, whose factor gives the form's top, then places the form,
 * its buttons and the fields.
 */
#include "LoginView.h"

#include "utils/Scale.h"

#include "kit/uis/Button.h"
#include "kit/uis/InputField.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr double DESIGN_LONG = 960;
constexpr double DESIGN_SHORT = 640;
constexpr double HOLDER_TOP = 125; // in the background's units
constexpr double LOGIN_TOP = 18;
constexpr double PASS_TOP_ALBUM = 115;
constexpr double PASS_TOP_BOOK = 114;
constexpr double ENTER_Y = 211;
constexpr double VK_X_ALBUM = 11;
constexpr double FB_X_ALBUM = 384;
constexpr double SOC_Y_ALBUM = 372;
constexpr double VK_Y_BOOK = 471;
constexpr double FB_Y_BOOK = 576;

// Works in the form's units, so the item's unscaled width is the right one; the holder's scale
// comes on top.
double centred_in_form(const QQuickItem* item) {
    return (LoginView::HOLDER_W - item->width()) / 2;
}
} // namespace

LoginView::LoginView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("login_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/LoginView.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _holder = kit::ResReader::read(this, QStringLiteral("holder"));
    _bg_book = kit::ResReader::read(_holder, QStringLiteral("bg_book"));
    _bg_album = kit::ResReader::read(_holder, QStringLiteral("bg_album"));
    _enter_btn = kit::ResReader::read<kit::Button>(_holder, QStringLiteral("login_btn_res"));
    _enter_vk_btn = kit::ResReader::read<kit::Button>(_holder, QStringLiteral("login_vk_btn_res"));
    _enter_fb_btn = kit::ResReader::read<kit::Button>(_holder, QStringLiteral("login_fb_btn_res"));
    // Added after the drawing, so that they lie above the form.
    _field_login = make_field(QStringLiteral("Логин"));
    _field_pass = make_field(QStringLiteral("Пароль"));
    _field_pass->set_display_as_password(true);
}

kit::InputField* LoginView::make_field(const QString& placeholder) {
    auto* field = new kit::InputField(placeholder, this);
    field->set_font_family(FONT);
    field->set_font_color(FONT_COLOR);
    // Only a starting size; resize replaces it with one that follows the window.
    field->setSize(QSizeF(TEXT_START_W, TEXT_H));
    return field;
}

void LoginView::resize(double width, double height, const QString&) {
    // The shape decides, whatever the layout manager calls it.
    const bool album = width > height;
    // The smaller ratio wins, so that a whole design screen fits: 1920 by 1080 gives min(2,
    // 1.6875) = 1.6875.
    const double s = album ? std::min(width / DESIGN_LONG, height / DESIGN_SHORT)
                           : std::min(width / DESIGN_SHORT, height / DESIGN_LONG);
    setSize(QSizeF(width, height));

    const double bg_scale = fit_background(width, height, album);

    _bg_album->setVisible(album);
    _bg_book->setVisible(!album);
    Scale::applay(_holder, s);
    // The form's top follows the background's factor, not s, so the form keeps its place against
    // the picture when the two differ.
    const double top = HOLDER_TOP * bg_scale;
    _holder->setPosition(QPointF((width - HOLDER_W * s) / 2, top));
    place_buttons(album);

    // The fields are not scaled: they are sized in pixels so that their text
    // is drawn at its own size. Their height follows the form's boxes.
    const double field_w = (album ? TEXT_W_ALBUM : TEXT_W_BOOK) * s;
    // At 1920 by 1080 the fields are 680 * 1.6875 = 1147.5 wide and start at 386.25.
    const double field_x = (width - field_w) / 2;
    const int font_size = static_cast<int>(std::floor(FONT_SIZE * s));
    for (kit::InputField* field : {_field_login, _field_pass}) {
        field->setSize(QSizeF(field_w, TEXT_H * s));
        field->set_font_size(font_size);
    }
    _field_login->setPosition(QPointF(field_x, top + LOGIN_TOP * s));
    _field_pass->setPosition(QPointF(field_x, top + (album ? PASS_TOP_ALBUM : PASS_TOP_BOOK) * s));

    _keyboard_area = QRectF(0, 0, width, height / 2);
}

// Fits the picture to the window's width in landscape and to its height in portrait, centred
// across and flush with the top. The picture's own width and height must not be zero, since they
// divide.
double LoginView::fit_background(double width, double height, bool album) {
    const double factor = album ? width / _bg->width() : height / _bg->height();
    Scale::applay(_bg, factor);
    _bg->setPosition(QPointF((width - _bg->width() * factor) / 2, 0));
    return factor;
}

// Landscape puts the VK and FB buttons side by side on one line; portrait stacks them, centred,
// below the enter button.
void LoginView::place_buttons(bool album) {
    _enter_btn->setPosition(QPointF(centred_in_form(_enter_btn), ENTER_Y));
    if (album) {
        _enter_vk_btn->setPosition(QPointF(VK_X_ALBUM, SOC_Y_ALBUM));
        _enter_fb_btn->setPosition(QPointF(FB_X_ALBUM, SOC_Y_ALBUM));
    } else {
        _enter_vk_btn->setPosition(QPointF(centred_in_form(_enter_vk_btn), VK_Y_BOOK));
        _enter_fb_btn->setPosition(QPointF(centred_in_form(_enter_fb_btn), FB_Y_BOOK));
    }
}

} // namespace app
