#pragma once

#include "SettingsRow.h"

namespace kit {
class Button;
}

namespace app {

// The row that leads to the description editor.
class DescriptionItem : public SettingsRow {
    Q_OBJECT
public:
    explicit DescriptionItem(QQuickItem* parent = nullptr);

    QQuickItem* caption() const { return _caption; }
    kit::Button* btn() const { return _btn; }

protected:
    void layout() override;

private:
    QQuickItem* _caption = nullptr;
    kit::Button* _btn = nullptr;
};

} // namespace app
