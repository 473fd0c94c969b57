#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class ErrorView;

// The error overlay's controller. The shell creates the view through
// activate() when there is none and keeps it for every later error.
class ErrorCtrl : public QObject, public IController {
    Q_OBJECT
public:
    ErrorCtrl();
    ~ErrorCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    void set_text(const QString& text);

private:
    void on_ok();

    std::unique_ptr<ErrorView> _view;
};

} // namespace app
