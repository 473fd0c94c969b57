/*
 * Builds the sharing screen from its QML drawing and lays out two rows, VK and FB, each a button
 * with two labels that share one left edge. The constructor hides the second label of each row. A
 * resize scales the background and the back button by one factor, then sends each row through the
 * same placement helper with its own top.
 */
#include "SharingView.h"

#include "utils/Scale.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "utils/uis/FbBtn.h"
#include "utils/uis/VkBtn.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

namespace {
QQuickItem* text_of(QQuickItem* view, const QString& name) {
    return qobject_cast<QQuickItem*>(kit::ResReader::read(view, name, "QQuickText"));
}
} // namespace

SharingView::SharingView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("sharing_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/SharingView.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _vk_btn = kit::ResReader::read<VkBtn>(this, QStringLiteral("vk_btn_res"));
    _vk_share_txt = text_of(this, QStringLiteral("vk_share_txt_res"));
    _vk_shared_txt = text_of(this, QStringLiteral("vk_shared_txt_res"));
    _fb_btn = kit::ResReader::read<FbBtn>(this, QStringLiteral("fb_btn_res"));
    _fb_share_txt = text_of(this, QStringLiteral("fb_share_txt_res"));
    _fb_shared_txt = text_of(this, QStringLiteral("fb_shared_txt_res"));
    _back_btn = kit::ResReader::read<BackBtn>(this, QStringLiteral("back_btn_res"));
    _back_btn->set_mode(BackMode::TO_TRANS);
    // Kept before the first resize moves the button: later positions are computed from this design
    // one, so that scales do not pile up.
    _back_pos = _back_btn->position();
    _vk_shared_txt->setVisible(false);
    _fb_shared_txt->setVisible(false);
}

void SharingView::resize(double width, double height, const QString&) {
    const bool album = width > height;
    const double base = album ? BASE_ALBUM : BASE_BOOK;
    const double s = width / base;
    // A base narrower than a row shrinks the rows' pieces to fit.
    const double row_scale = base < ROW_W ? s * base / ROW_W : s;
    setSize(QSizeF(width, height));

    Scale::applay(_bg, s);
    _bg->setPosition(QPointF(album ? 0 : -BG_SHIFT_BOOK * s, 0));
    Scale::applay(_back_btn, s);
    // The portrait shift is taken off in design units, before scaling, so it grows with the
    // drawing.
    _back_btn->setPosition(QPointF((_back_pos.x() - (album ? 0 : BACK_SHIFT_BOOK)) * s, _back_pos.y() * s));

    place_row(_vk_btn, _vk_share_txt, _vk_shared_txt, VK_TOP, width, s, row_scale);
    place_row(_fb_btn, _fb_share_txt, _fb_shared_txt, FB_TOP, width, s, row_scale);
}

// Splits the free width into three equal gaps: before the label, between label and button, and
// after the button. With a width of 960 and, after scaling, a label of 400 and a button of 200,
// the gap is 120, the label starts at 120 and the button at 640. The gap is measured with
// shared_txt, and share_txt takes the same left edge.
void SharingView::place_row(QQuickItem* btn, QQuickItem* share_txt, QQuickItem* shared_txt, double top,
                            double width, double scale, double row_scale) {
    for (QQuickItem* item : {btn, share_txt, shared_txt})
        Scale::applay(item, row_scale);
    const double btn_w = btn->width() * row_scale;
    const double btn_h = btn->height() * row_scale;
    const double gap = (width - shared_txt->width() * row_scale - btn_w) / 3;
    // The row's top follows the background's factor, even when row_scale makes its pieces smaller.
    const double y = top * scale;
    btn->setPosition(QPointF(width - gap - btn_w, y));
    for (QQuickItem* txt : {share_txt, shared_txt})
        txt->setPosition(QPointF(gap, y + (btn_h - txt->height() * row_scale) / 2));
}

} // namespace app
