#include "SoundItem.h"

#include "utils/uis/CheckBtn.h"
#include "utils/uis/CheckEvent.h"

#include "kit/utils/ResReader.h"

#include <limits>

namespace app {

SoundItem::SoundItem(QQuickItem* parent) : SettingsRow(QStringLiteral("SoundItem.qml"), parent) {
    setObjectName(QStringLiteral("sound_item"));
    _caption = kit::ResReader::read(drawing(), QStringLiteral("caption_res"));
    _no_sound = kit::ResReader::read(drawing(), QStringLiteral("no_sound_res"));
    _checker = kit::ResReader::read<CheckBtn>(drawing(), QStringLiteral("checker_res"));
    _no_sound->setVisible(false);
    _checker->set_checked(true);
    // Ahead of every other listener, so that the caption is right by the time they run.
    _checker->add_event_listener(CheckEvent::CHANGED, this, &SoundItem::on_change,
                                 std::numeric_limits<int>::max());
    on_change();
    ready();
}

void SoundItem::on_change() {
    _caption->setVisible(_checker->checked());
    _no_sound->setVisible(!_checker->checked());
}

void SoundItem::layout() {
    // Both captions at the height that centres the first.
    const double y = (height() - _caption->height() * k()) / 2;
    place_caption(_caption, y);
    place_caption(_no_sound, y);
    place_toggle(_checker);
}

} // namespace app
