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
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/LogView.qml")));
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
    const double factor = qMin(width / 960, height / 640);
    Scale::applay(this, factor);
    setPosition(QPointF((width - this->width() * factor) / 2, (height - this->height() * factor) / 2));
}

} // namespace app
