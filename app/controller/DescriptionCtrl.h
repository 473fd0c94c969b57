#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class DescriptionView;

// The description editor: the field is saved to the site each time it loses
// the focus, and shows a hint while the description is empty. While the
// field has the focus no refresh touches it.
class DescriptionCtrl : public QObject, public IController {
    Q_OBJECT
public:
    static inline const QString HINT = QStringLiteral("Нажмите, чтобы ввести текст");

    DescriptionCtrl();
    ~DescriptionCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    DescriptionView* description_view() const { return _view.get(); }
    bool is_empty() const { return _is_empty; }

private:
    void refresh();
    void on_focus(bool focused);
    void on_back();

    std::unique_ptr<DescriptionView> _view;
    // True while the field shows the hint.
    bool _is_empty = false;
};

} // namespace app
