#pragma once

#include "SettingsRow.h"

namespace app {

class CheckBtn;

// The row of the stream's sound: checked is sound on.
class SoundItem : public SettingsRow {
    Q_OBJECT
public:
    explicit SoundItem(QQuickItem* parent = nullptr);

    CheckBtn* checker() const { return _checker; }
    QQuickItem* sound_caption() const { return _caption; }
    QQuickItem* no_sound_caption() const { return _no_sound; }

protected:
    void layout() override;

private:
    void on_change();

    QQuickItem* _caption = nullptr;
    QQuickItem* _no_sound = nullptr;
    CheckBtn* _checker = nullptr;
};

} // namespace app
