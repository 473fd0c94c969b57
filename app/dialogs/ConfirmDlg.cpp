#include "ConfirmDlg.h"

#include "DlgAlign.h"
#include "utils/Scale.h"
#include "utils/uis/LabledBtn.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Stage.h"
#include "platform/StageEvents.h"

#include <QMouseEvent>

namespace app {

namespace {
constexpr double DLG_WIDTH = 480;
constexpr double HORZ_BTN_WIDTH = 110;
constexpr double HORZ_BTN_Y = 227;
constexpr double VERT_MARGIN = 45;
constexpr double VERT_YES_Y = 140;
constexpr double VERT_NO_Y = 210;
constexpr double LINE_SPACING = 3;
constexpr double DESIGN_WIDE = 960;
constexpr double DESIGN_TALL = 640;
// Below the default, so that whatever else listens to the stage's clicks (a
// tap that opens or refills the dialog among them) has its say first.
constexpr int CLOSE_PRIORITY = -1;
} // namespace

ConfirmDlg::ConfirmDlg(platform::Stage* stage) : _stage(stage) {
    // Goes with its stage, so that no dialog outlives the window it shows in.
    setParent(stage);
    setObjectName(QStringLiteral("confirm_dlg"));
    // The dialog's body takes the presses that would reach the screen under it.
    setAcceptedMouseButtons(Qt::LeftButton);
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/dialogs/ConfirmDlg.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _message_txt = qobject_cast<QQuickItem*>(
        kit::ResReader::read(this, QStringLiteral("message_txt_res"), "QQuickText"));
    _yes_btn = kit::ResReader::read<LabledBtn>(this, QStringLiteral("yes_btn_res"));
    _no_btn = kit::ResReader::read<LabledBtn>(this, QStringLiteral("no_btn_res"));
}

void ConfirmDlg::run(platform::Stage* stage, const ConfirmDlgOptions& options, Callback yes, Callback no) {
    if (!stage)
        return;
    // The one dialog lives on one stage; asked for on another, it starts afresh there.
    if (_inst && _inst->_stage != stage)
        _inst->close();
    if (!_inst)
        _inst = new ConfirmDlg(stage);
    ConfirmDlg* dlg = _inst;
    dlg->fill(options, std::move(yes), std::move(no));
    dlg->arrange();
    stage->add_event_listener(platform::MouseEvent::CLICK, dlg, &ConfirmDlg::on_click, CLOSE_PRIORITY);
    dlg->lay_out(stage->width(), stage->height());
    platform::Stage::add_child(stage->root(), dlg);
    // What is typed while the question shows goes nowhere else.
    stage->clear_focus();
    stage->hold_keys_for(dlg);
}

void ConfirmDlg::resize(double width, double height) {
    if (_inst)
        _inst->lay_out(width, height);
}

ConfirmDlg* ConfirmDlg::instance() {
    return _inst;
}

void ConfirmDlg::fill(const ConfirmDlgOptions& options, Callback yes, Callback no) {
    _options = options;
    _yes = std::move(yes);
    _no = std::move(no);
    if (_options.message)
        _message_txt->setProperty("text", *_options.message);
    else
        _message_txt->setHeight(0);
    _yes_btn->set_text(_options.yes_text);
    _no_btn->set_text(_options.no_text);
}

void ConfirmDlg::arrange() {
    if (_options.align == DlgAlign::VERT) {
        const double btn_width = DLG_WIDTH - 2 * VERT_MARGIN;
        _yes_btn->set_width(btn_width);
        _no_btn->set_width(btn_width);
        _yes_btn->setPosition(QPointF(VERT_MARGIN, VERT_YES_Y));
        _no_btn->setPosition(QPointF(VERT_MARGIN, VERT_NO_Y));
    } else {
        _yes_btn->set_width(HORZ_BTN_WIDTH);
        _no_btn->set_width(HORZ_BTN_WIDTH);
        _yes_btn->setPosition(QPointF(HORZ_BTN_WIDTH, HORZ_BTN_Y));
        _no_btn->setPosition(QPointF(DLG_WIDTH - 2 * HORZ_BTN_WIDTH, HORZ_BTN_Y));
    }
    const double lines = _message_txt->property("lineCount").toDouble();
    const double height = _message_txt->implicitHeight() + LINE_SPACING * lines;
    _message_txt->setHeight(height);
    _message_txt->setY((_yes_btn->y() - height) / 2);
}

void ConfirmDlg::lay_out(double width, double height) {
    const double design_width = width > height ? DESIGN_WIDE : DESIGN_TALL;
    const double factor = width / design_width;
    Scale::applay(this, factor);
    setPosition(QPointF((width - this->width() * factor) / 2, (height - this->height() * factor) / 2));
}

void ConfirmDlg::on_click(platform::MouseEvent& event) {
    event.stop_immediate_propagation();
    QQuickItem* target = event.target();
    Callback chosen;
    if (target && target == _yes_btn)
        chosen = std::move(_yes);
    else if (target && target == _no_btn)
        chosen = std::move(_no);
    close();
    // Last, so that the callback finds no dialog and may open the next one.
    if (chosen)
        chosen();
}

void ConfirmDlg::close() {
    _stage->remove_event_listener(platform::MouseEvent::CLICK, this, &ConfirmDlg::on_click);
    _yes = nullptr;
    _no = nullptr;
    platform::Stage::remove_from_parent(this);
    if (_inst == this)
        _inst = nullptr;
    // The click that closes the dialog is still on its way to the buttons.
    deleteLater();
}

void ConfirmDlg::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

} // namespace app
