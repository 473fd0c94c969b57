/*
 * Builds the settings screen: the header comes from a QML drawing, while the four rows are created
 * in code and put into a scrolling list. The accessors for the toggles, buttons and rubric text
 * pass on what the rows hold. A resize derives one factor from the width and applies it to the
 * background, the back button and the list.
 */
#include "SettingsView.h"

#include "utils/Scale.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "view/settings/DescriptionItem.h"
#include "view/settings/RubricItem.h"
#include "view/settings/SoundItem.h"
#include "view/settings/VisibilityItem.h"

#include "kit/uis/VertScrollableList.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

namespace {
constexpr double DESIGN_LONG = 960;
constexpr double DESIGN_SHORT = 640;
constexpr double BOOK_BACK_X = -7;
constexpr double BOOK_BG_X = -100; // in design units
} // namespace

SettingsView::SettingsView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("settings_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/SettingsView.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _back_btn = kit::ResReader::read<BackBtn>(this, QStringLiteral("back_btn_res"));
    _back_btn->set_mode(BackMode::TO_TRANS);

    // Taps go through to the rows' own toggles and buttons.
    _list = new kit::VertScrollableList(nullptr, true, this);
    _visibility = new VisibilityItem();
    _rubric = new RubricItem();
    _description = new DescriptionItem();
    _sound = new SoundItem();
    // The casts give the braced list one element type, without which the loop would not compile.
    // The rows are added in this order.
    for (QQuickItem* row : {static_cast<QQuickItem*>(_visibility), static_cast<QQuickItem*>(_rubric),
                            static_cast<QQuickItem*>(_description), static_cast<QQuickItem*>(_sound)}) {
        row->setHeight(ITEM_H);
        _list->add_item(row);
    }
}

CheckBtn* SettingsView::pp_btn() const {
    return _visibility->checker();
}

CheckBtn* SettingsView::sound_btn() const {
    return _sound->checker();
}

QQuickItem* SettingsView::rubric_txt() const {
    return _rubric->field();
}

kit::Button* SettingsView::rubrics_btn() const {
    return _rubric->btn();
}

kit::Button* SettingsView::description_btn() const {
    return _description->btn();
}

void SettingsView::resize(double width, double height, const QString&) {
    const bool album = width > height;
    const double s = album ? width / DESIGN_LONG : width / DESIGN_SHORT;
    setSize(QSizeF(width, height));
    // Rows are sized in design units, before the list's scale: dividing by s gives 960 in
    // landscape and 640 in portrait, whatever the window's width.
    for (int i = 0; i < _list->count(); ++i)
        _list->get_item(i)->setWidth(width / s);
    _list->set_scaleX(s);
    // The list's own size is in pixels: at 1920 by 1080 it starts at 172 and is 908 high.
    _list->setSize(QSizeF(width, height - HEADER_H * s));
    _list->setPosition(QPointF(0, HEADER_H * s));
    Scale::applay(_bg, s);
    Scale::applay(_back_btn, s);
    _back_btn->setX(album ? 0 : BOOK_BACK_X);
    _bg->setX(album ? 0 : BOOK_BG_X * s);
}

} // namespace app
