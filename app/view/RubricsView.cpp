/*
 * Builds the rubric chooser from its QML drawing and adds a list made in code. One factor, taken
 * from the width alone, drives the header, the background and the list, and the list gets the
 * height that is left under the header.
 */
#include "RubricsView.h"

#include "utils/Scale.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "utils/uis/CheckList.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

namespace {
constexpr double DESIGN_LONG = 960;
constexpr double DESIGN_SHORT = 640;
constexpr double BOOK_BACK_X = -7;
constexpr double BOOK_BG_X = -150; // design units
} // namespace

RubricsView::RubricsView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("rubrics_view"));
    // The lookups below search the loaded drawing, so it must come first.
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/RubricsView.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _back_btn = kit::ResReader::read<BackBtn>(this, QStringLiteral("back_btn_res"));
    _ok_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("ok_btn_res"));
    _back_btn->set_mode(BackMode::TO_SETT);
    _ok_btn->setVisible(false);
    _list = new CheckList(this);
}

void RubricsView::resize(double width, double height, const QString&) {
    const bool album = width > height;
    const double s = album ? width / DESIGN_LONG : width / DESIGN_SHORT;
    setSize(QSizeF(width, height));
    // At 1920 by 1080 s is 2, so the list starts at 172 and gets 1080 - 172 = 908 pixels.
    _list->setY(HEADER_H * s);
    _list->set_visible_area(width, height - HEADER_H * s, s);
    Scale::applay(_bg, s);
    Scale::applay(_back_btn, s);
    _back_btn->setX(album ? 0 : BOOK_BACK_X);
    _bg->setX(album ? 0 : BOOK_BG_X * s);
}

} // namespace app
