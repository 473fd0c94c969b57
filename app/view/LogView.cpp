#include "LogView.h"

#include "Settings.h"
#include "utils/Scale.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Stage.h"

namespace app {

LogView::LogView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("log_view"));
    _drawing = platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/LogView.qml")));
    _scroll = kit::ResReader::read(this, QStringLiteral("scroll_res"));
    _txt_field = qobject_cast<QQuickItem*>(kit::ResReader::read(this, QStringLiteral("txt_res"), "QQuickTextEdit"));
    _ok_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("ok_btn_res"));
    connect(_txt_field, &QQuickItem::activeFocusChanged, this, &LogView::on_focus);
}

void LogView::set_text(const QString& text) {
    _txt_field->setProperty("text", text);
}

QString LogView::text() const {
    return _txt_field->property("text").toString();
}

void LogView::on_focus(bool focused) {
    // On Android the field does not raise the keyboard itself; it asks for it.
    if (focused && Settings::is_android)
        if (platform::Stage* stage = platform::Stage::of(this))
            stage->request_soft_keyboard();
}

void LogView::resize(double width, double height, const QString&) {
    // A tall screen gets a tall panel against the 640 of its design, so that
    // the log keeps the size of its text when the device turns.
    const bool album = width > height;
    const QSizeF panel = album ? QSizeF(PANEL_LONG, PANEL_SHORT) : QSizeF(PANEL_SHORT, PANEL_LONG);
    setSize(panel);
    _drawing->setSize(panel);
    _scroll->setSize(QSizeF(panel.width() - 2 * MARGIN, panel.height() - MARGIN - BUTTON_ROW));
    _ok_btn->setPosition(QPointF((panel.width() - _ok_btn->width()) / 2, panel.height() - OK_BOTTOM));
    const double factor = album ? qMin(width / 960, height / 640) : qMin(width / 640, height / 960);
    Scale::applay(this, factor);
    setPosition(QPointF((width - panel.width() * factor) / 2, (height - panel.height() * factor) / 2));
}

} // namespace app
