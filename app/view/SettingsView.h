/*
 * Declares the settings screen, which lays itself out and hands out its parts through accessors:
 * some return the view's own pointers, others ask a row for its toggle, text or button. Callers
 * can thus use a control without knowing which row holds it.
 */
#pragma once

#include "IResizable.h"

#include <QQuickItem>

namespace kit {
class Button;
class VertScrollableList;
} // namespace kit

namespace app {

// Declared by name only, as pointers need no more; code that uses the objects must include their
// headers.
class BackBtn;
class CheckBtn;
class DescriptionItem;
class RubricItem;
class SoundItem;
class VisibilityItem;

// The settings screen: a header with the back button to the broadcast, and
// the four rows in a scrolling list below it.
class SettingsView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    static constexpr double HEADER_H = 86;
    // The row height, set once by the constructor; resize changes only the rows' width.
    static constexpr double ITEM_H = 120;

    explicit SettingsView(QQuickItem* parent = nullptr);

    void resize(double width, double height, const QString& layout) override;

    CheckBtn* pp_btn() const;
    CheckBtn* sound_btn() const;
    QQuickItem* rubric_txt() const;
    kit::Button* rubrics_btn() const;
    kit::Button* description_btn() const;
    BackBtn* back_btn() const { return _back_btn; }

    QQuickItem* bg() const { return _bg; }
    kit::VertScrollableList* list() const { return _list; }
    VisibilityItem* visibility_item() const { return _visibility; }
    RubricItem* rubric_item() const { return _rubric; }
    DescriptionItem* description_item() const { return _description; }
    SoundItem* sound_item() const { return _sound; }

private:
    QQuickItem* _bg = nullptr;
    BackBtn* _back_btn = nullptr;
    kit::VertScrollableList* _list = nullptr;
    VisibilityItem* _visibility = nullptr;
    RubricItem* _rubric = nullptr;
    DescriptionItem* _description = nullptr;
    SoundItem* _sound = nullptr;
};

} // namespace app
