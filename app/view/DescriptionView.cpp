#include "DescriptionView.h"

#include "Settings.h"
#include "utils/Scale.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Fonts.h"
#include "platform/Stage.h"

#include <QFont>
#include <QValidator>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr double DESIGN_LONG = 960;
constexpr double DESIGN_SHORT = 640;
constexpr double FIELD_X = 20;  // design units
constexpr double FIELD_Y = 100; // design units
constexpr double FIELD_INSET = 40;
constexpr double FIELD_HALF_INSET = 20;
constexpr double BOOK_BACK_X = -7;
constexpr double BOOK_BG_X = -100; // design units

// Strips the characters the user may not enter from what the user added,
// and from nothing else: the field validates its whole text on every edit,
// and the program's own text (the stored description) may hold any character.
class InputFilter : public QValidator {
public:
    explicit InputFilter(QObject* parent) : QValidator(parent) {}

    // The text as it stands when the user starts the next edit.
    void set_base(const QString& text) { _base = text; }

    State validate(QString& input, int& pos) const override {
        // What follows the cursor is the old text's end, unless the edit was no plain insertion.
        const qsizetype shorter = std::min(input.size(), _base.size());
        qsizetype suffix = std::clamp<qsizetype>(input.size() - pos, 0, shorter);
        if (input.right(suffix) != _base.right(suffix)) {
            suffix = 0;
            while (suffix < shorter && input[input.size() - 1 - suffix] == _base[_base.size() - 1 - suffix])
                ++suffix;
        }
        qsizetype prefix = 0;
        while (prefix < shorter - suffix && input[prefix] == _base[prefix])
            ++prefix;
        const qsizetype end = input.size() - suffix;
        QString kept = input.left(prefix);
        int removed_before_pos = 0;
        for (qsizetype i = prefix; i < end; ++i) {
            if (DescriptionView::allowed(input[i]))
                kept.append(input[i]);
            else if (i < pos)
                ++removed_before_pos;
        }
        kept.append(input.mid(end));
        if (kept.size() != input.size()) {
            input = kept;
            pos = std::max(0, pos - removed_before_pos);
        }
        return Acceptable;
    }

private:
    QString _base;
};

} // namespace

bool DescriptionView::allowed(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' ||
           u == ',' || u == '.' || u == '?' || u == '!' || (u >= 0x410 && u <= 0x44F);
}

DescriptionView::DescriptionView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("description_view"));
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/DescriptionView.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _back_btn = kit::ResReader::read<BackBtn>(this, QStringLiteral("back_btn_res"));
    _ok_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("ok_btn_res"));
    _field = qobject_cast<QQuickItem*>(
        kit::ResReader::read(this, QStringLiteral("description_txt_res"), "QQuickTextInput"));
    _back_btn->set_mode(BackMode::TO_SETT);
    _ok_btn->setVisible(false);

    _filter = new InputFilter(this);
    _field->setProperty("validator", QVariant::fromValue(_filter));
    // Each edit is judged against the text as the last one left it.
    connect(_field, SIGNAL(textChanged()), this, SLOT(remember_text()));
    connect(_field, &QQuickItem::activeFocusChanged, this, &DescriptionView::on_focus);
    restyle();
}

DescriptionView::~DescriptionView() {
    // The field goes only after this part of the view: losing its focus then
    // must not call back into a view that is no longer there.
    disconnect(_field, nullptr, this, nullptr);
}

QString DescriptionView::text() const {
    return _field->property("text").toString();
}

void DescriptionView::set_text(const QString& text) {
    // Without the filter for the moment, since it would judge the whole text as typed.
    _field->setProperty("validator", QVariant::fromValue(static_cast<QValidator*>(nullptr)));
    _field->setProperty("text", text);
    remember_text();
    _field->setProperty("validator", QVariant::fromValue(_filter));
}

void DescriptionView::remember_text() {
    static_cast<InputFilter*>(_filter)->set_base(text());
}

void DescriptionView::on_focus(bool focused) {
    // On Android the field does not raise the soft keyboard by itself.
    if (focused && Settings::is_android)
        if (platform::Stage* stage = platform::Stage::of(this))
            stage->request_soft_keyboard();
}

void DescriptionView::restyle() {
    QFont font = _field->property("font").value<QFont>();
    // Embedded faces on Android, the device's own elsewhere.
    font.setFamily(Settings::is_android ? platform::Fonts::family(FONT) : FONT);
    font.setPixelSize(_font_size);
    _field->setProperty("font", font);
    _field->setProperty("color", FONT_COLOR);
}

void DescriptionView::resize(double width, double height, const QString&) {
    const bool album = width > height;
    const double s = album ? width / DESIGN_LONG : width / DESIGN_SHORT;
    setSize(QSizeF(width, height));
    _field->setSize(QSizeF(width - FIELD_INSET, height / 2 - FIELD_HALF_INSET));
    _field->setPosition(QPointF(FIELD_X * s, FIELD_Y * s));
    _font_size = int(std::floor(FONT_SIZE * s));
    restyle();
    Scale::applay(_bg, s);
    Scale::applay(_back_btn, s);
    _back_btn->setX(album ? 0 : BOOK_BACK_X);
    _bg->setX(album ? 0 : BOOK_BG_X * s);
}

} // namespace app
