/*
 * Builds the error overlay from its QML drawing, fits the message above the button, and scales and
 * centres the overlay in the window.
 */
#include "ErrorView.h"

#include "utils/Scale.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

ErrorView::ErrorView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("error_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/ErrorView.qml")));
    _message_txt = qobject_cast<QQuickItem*>(kit::ResReader::read(this, QStringLiteral("message_txt_res"), "QQuickText"));
    _ok_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("ok_btn_res"));
}

// The height is read after the text is set, since it depends on it. With the button's top at 300
// and a message 100 high, the text goes to y 100.
void ErrorView::set_text(const QString& text) {
    _message_txt->setProperty("text", text);
    const double text_height = _message_txt->implicitHeight();
    _message_txt->setHeight(text_height);
    _message_txt->setY((_ok_btn->y() - text_height) / 2);
}

void ErrorView::resize(double width, double height, const QString&) {
    const double design_width = width > height ? 960 : 640;
    // Only the width sets the factor: 1920 by 1080 gives 2. A square window counts as portrait.
    const double factor = width / design_width;
    Scale::applay(this, factor);
    setPosition(QPointF((width - this->width() * factor) / 2, (height - this->height() * factor) / 2));
}

} // namespace app
