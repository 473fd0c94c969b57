#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class LoginView;

// The login screen: the site's login and password, the way to VK and
// Facebook login, and the hidden entry that opens the log overlay.
class LoginCtrl : public QObject, public IController {
    Q_OBJECT
public:
    LoginCtrl();
    ~LoginCtrl() override;

    // Fills the fields with the remembered site user.
    void activate() override;
    void deactivate() override {}
    QQuickItem* view() const override;
    void handle_rotation() override {}

    LoginView* login_view() const { return _view.get(); }

    // False while the site does not answer: the three buttons do nothing.
    void set_enabled(bool enabled);
    // At exit: the buttons do nothing for good and the view goes.
    void cleanup();

private:
    void on_enter();
    void on_vk();
    void on_fb();
    void on_login_success();
    void on_login_wrong();
    void on_pass_wrong();
    bool is_log_entry(const QString& login, const QString& password) const;
    void listen_to_outcome();
    void stop_listening();
    void fail(int code);

    std::unique_ptr<LoginView> _view;
};

} // namespace app
