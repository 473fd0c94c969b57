#pragma once

#include "SettingsRow.h"

namespace kit {
class Button;
}

namespace app {

// The row of the broadcast's rubric: its name, and the way to the rubric chooser.
class RubricItem : public SettingsRow {
    Q_OBJECT
public:
    static constexpr double TEXT_GAP = 80;     // between the caption and the rubric's name
    static constexpr double TEXT_MIN_X = 0.45; // of the row's width
    static constexpr double TEXT_Y = 25;

    explicit RubricItem(QQuickItem* parent = nullptr);

    QQuickItem* caption() const { return _caption; }
    // The rubric's name, a text that sizes itself to its text from the left.
    QQuickItem* field() const { return _field; }
    kit::Button* btn() const { return _btn; }

    void set_text(const QString& text);
    QString text() const;

protected:
    void layout() override;

private:
    QQuickItem* _caption = nullptr;
    QQuickItem* _field = nullptr;
    kit::Button* _btn = nullptr;
};

} // namespace app
