#include "ChatView.h"

#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

ChatView::ChatView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("chat_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/ChatView.qml")));
    _open_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("open_btn_res"));
    _close_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("close_btn_res"));
    _caption = kit::ResReader::read(this, QStringLiteral("caption_res"));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _output = kit::ResReader::read(this, QStringLiteral("output_res"));
    _input = kit::ResReader::read(this, QStringLiteral("input_res"));
    _input_fld = kit::ResReader::read(_input, QStringLiteral("input_fld_res"));
    set_opened(false);
}

void ChatView::set_opened(bool opened) {
    _opened = opened;
    const bool album = kit::LayoutManager::layout() == kit::Layouts::ALBUM;
    _open_btn->setVisible(album && !opened);
    _bg->setVisible(album && opened);
    _close_btn->setVisible(album && opened);
    _input->setVisible(!album || opened);
    _output->setVisible(!album || opened);
}

void ChatView::set_input_area(const QRectF& area) {
    _input->setPosition(area.topLeft());
    _input->setSize(area.size());
}

void ChatView::minimize(double offset) {
    if (_minimized)
        return;
    _minimized = true;
    _offset = offset;
    _bg->setHeight(_bg->height() - offset);
    _input->setY(_input->y() - offset);
}

void ChatView::maximize() {
    if (!_minimized)
        return;
    _minimized = false;
    _bg->setHeight(_bg->height() + _offset);
    _input->setY(_input->y() + _offset);
}

double ChatView::panel_height() const {
    return _bg->height();
}

} // namespace app
