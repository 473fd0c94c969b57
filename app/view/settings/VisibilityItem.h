#pragma once

#include "SettingsRow.h"

namespace app {

class CheckBtn;

// The row of the broadcast's visibility: checked is public, unchecked personal.
class VisibilityItem : public SettingsRow {
    Q_OBJECT
public:
    explicit VisibilityItem(QQuickItem* parent = nullptr);

    CheckBtn* checker() const { return _checker; }
    QQuickItem* public_caption() const { return _public; }
    QQuickItem* personal_caption() const { return _personal; }

protected:
    void layout() override;

private:
    void on_change();

    QQuickItem* _public = nullptr;
    QQuickItem* _personal = nullptr;
    CheckBtn* _checker = nullptr;
};

} // namespace app
