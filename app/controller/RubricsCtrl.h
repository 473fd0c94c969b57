#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class RubricsView;

// The rubric chooser: the catalogue's rubrics with the mark at the
// broadcast's; tapping another saves the broadcast with it at once.
class RubricsCtrl : public QObject, public IController {
    Q_OBJECT
public:
    RubricsCtrl();
    ~RubricsCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    RubricsView* rubrics_view() const { return _view.get(); }
    bool populated() const { return _populated; }

private:
    void populate();
    void mark_current();
    void on_select();
    void on_back();

    std::unique_ptr<RubricsView> _view;
    bool _populated = false;
    // Set while the mark follows the broadcast: that move is no choice of the user's.
    bool _marking = false;
};

} // namespace app
