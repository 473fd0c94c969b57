/*
 * Holds the chat panel's parts and decides which of them show and how much room they get. In the
 * ALBUM layout the list and the input show only while the panel is opened, and either the open or
 * the close button shows with it; in other layouts both parts show and neither button does.
 * minimize() and maximize() are a pair that shortens the panel and restores it by one remembered
 * offset.
 */
#include "ChatView.h"

#include "Log.h"
#include "utils/uis/List.h"

#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

#include <QQuickWindow>

namespace app {

namespace {
// Margins of the text field for an input of INPUT_W x INPUT_H; set_input_area() scales them.
constexpr double FIELD_X = 10;
constexpr double FIELD_Y = 9;
} // namespace

ChatView::ChatView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("chat_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/ChatView.qml")));
    _open_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("open_btn_res"));
    _close_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("close_btn_res"));
    _caption = kit::ResReader::read(this, QStringLiteral("caption_res"));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _output = kit::ResReader::read<List>(this, QStringLiteral("output_res"));
    _input = kit::ResReader::read(this, QStringLiteral("input_res"));
    // Looked up inside the input, as the panel's own background goes by the same name.
    _input_bg = kit::ResReader::read(_input, QStringLiteral("bg_res"));
    _input_fld = qobject_cast<QQuickItem*>(
        kit::ResReader::read(_input, QStringLiteral("input_fld_res"), "QQuickTextInput"));
    // One line, no wrap, empty.
    _input_fld->setProperty("wrapMode", 0);
    set_input_text(QString());
    // From here on the parts are left as set_opened(false) would leave them, but nothing is
    // logged.
    _opened = false;
    const bool album = kit::LayoutManager::layout() == kit::Layouts::ALBUM;
    _open_btn->setVisible(album);
    _bg->setVisible(false);
    _close_btn->setVisible(false);
    _input->setVisible(!album);
    _output->setVisible(!album);
}

void ChatView::set_opened(bool opened) {
    // Read on each call; after a layout change the parts keep their visibility until this runs
    // again.
    const QString layout = kit::LayoutManager::layout();
    Log::write(this, "opened", opened, layout);
    _opened = opened;
    const bool album = layout == kit::Layouts::ALBUM;
    _open_btn->setVisible(album && !opened);
    _bg->setVisible(album && opened);
    _close_btn->setVisible(album && opened);
    _input->setVisible(!album || opened);
    _output->setVisible(!album || opened);
}

void ChatView::set_input_area(const QRectF& area) {
    const double kx = area.width() / INPUT_W;
    const double ky = area.height() / INPUT_H;
    _input->setPosition(area.topLeft());
    _input->setSize(area.size());
    _input_bg->setSize(area.size());
    // For an area twice INPUT_W wide, kx is 2: the field starts at x 20 and is 40 narrower than
    // the area.
    _input_fld->setPosition(QPointF(FIELD_X * kx, FIELD_Y * ky));
    _input_fld->setSize(QSizeF(area.width() - 2 * FIELD_X * kx, area.height() - 2 * FIELD_Y * ky));
}

void ChatView::minimize(double offset) {
    // A second call would take the offset off twice, so it is ignored along with its offset.
    if (_minimized)
        return;
    _minimized = true;
    _offset = offset;
    // With an offset of 200, a background of 600 becomes 400 and an input at y 550 moves to 350. A
    // list at y 50 then shrinks from 500 to 300, so the input has to move before the list is
    // sized.
    _bg->setHeight(_bg->height() - offset);
    _open_btn->setY(_bg->height() - _open_btn->height());
    _input->setY(_input->y() - offset);
    _output->setHeight(_input->y() - _output->y());
}

void ChatView::maximize() {
    if (!_minimized)
        return;
    _minimized = false;
    // Uses the offset kept by minimize(), so both steps cancel out.
    _bg->setHeight(_bg->height() + _offset);
    _open_btn->setY(_bg->height() - _open_btn->height());
    _input->setY(_input->y() + _offset);
    _output->setHeight(_input->y() - _output->y());
}

double ChatView::panel_height() const {
    return _bg->height();
}

QString ChatView::input_text() const {
    return _input_fld->property("text").toString();
}

void ChatView::set_input_text(const QString& text) {
    _input_fld->setProperty("text", text);
}

void ChatView::append_input_text(const QString& text) {
    _input_fld->setProperty("text", input_text() + text);
    // The length is read back from the field, since maximumLength may have cut the joined text.
    _input_fld->setProperty("cursorPosition", input_text().size());
}

void ChatView::set_max_chars(int count) {
    _input_fld->setProperty("maximumLength", count);
}

int ChatView::max_chars() const {
    return _input_fld->property("maximumLength").toInt();
}

void ChatView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Set once, from the first window that has a size: 800 x 1200 gives the lower half, from y 600
    // and 600 high. Later windows leave it alone.
    if (change != ItemSceneChange || !value.window || !_keyboard_area.isNull())
        return;
    const double w = value.window->width();
    const double h = value.window->height();
    _keyboard_area = QRectF(0, h / 2, w, h / 2);
}

} // namespace app
