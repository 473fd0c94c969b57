#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class SettingsView;

// The settings screen: visibility saved to the site at once, the ways to the
// rubric chooser and the description editor, and the stream's sound, a local
// preference applied to the live stream at once.
class SettingsCtrl : public QObject, public IController {
    Q_OBJECT
public:
    SettingsCtrl();
    ~SettingsCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}
    void cleanup();

    SettingsView* settings_view() const { return _view.get(); }

private:
    void refresh();
    void on_visibility();
    void on_sound();
    void on_rubrics();
    void on_description();
    void on_back();

    std::unique_ptr<SettingsView> _view;
    // Set while the controller itself flips the visibility toggle to match the broadcast.
    bool _self_change = false;
};

} // namespace app
