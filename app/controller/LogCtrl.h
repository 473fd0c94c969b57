#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class LogView;

// The log overlay's controller; its view is made with it and kept off the
// screen until the shell shows it.
class LogCtrl : public QObject, public IController {
    Q_OBJECT
public:
    LogCtrl();
    ~LogCtrl() override;

    // Takes the log's text as it is now.
    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    LogView* log_view() const { return _view.get(); }

private:
    void on_ok();

    std::unique_ptr<LogView> _view;
};

} // namespace app
