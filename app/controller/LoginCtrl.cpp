/*
 * Takes a site login and password from the login screen, or passes the user on to the VK or
 * Facebook screen. on_enter() first checks for the log entry, then stores the credentials in the
 * user model, subscribes to three outcomes and starts ApiModel::login(). Whichever outcome comes
 * first ends all three subscriptions, then either opens the video screen and updates the broadcast
 * or empties the fields and shows an error. After cleanup() there is no view, and activate() and
 * set_enabled() do nothing.
 */
#include "LoginCtrl.h"

#include "Main.h"
#include "Settings.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/UserModel.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "view/LoginView.h"

#include "kit/uis/Button.h"
#include "kit/uis/InputField.h"

namespace app {

namespace {
bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}
} // namespace

LoginCtrl::LoginCtrl() : _view(std::make_unique<LoginView>()) {
    set_enabled(true);
}

// The view may still hang in the root view; deleting it takes it out.
LoginCtrl::~LoginCtrl() = default;

QQuickItem* LoginCtrl::view() const {
    return _view.get();
}

void LoginCtrl::activate() {
    if (!_view)
        return;
    const UserModel* user = ApiModel::user_model();
    // Whoever came through VK or Facebook has no site login to show.
    if (user->is_soc || !present(user->current_user))
        return;
    _view->field_login()->set_text(*user->current_user);
    // The password may be missing on its own; its field is then left as it is.
    if (present(user->current_pass))
        _view->field_pass()->set_text(*user->current_pass);
}

// Repeated enabling adds no second connection, so one click still runs its handler once.
void LoginCtrl::set_enabled(bool enabled) {
    if (!_view)
        return;
    if (enabled) {
        connect(_view->enter_btn(), &kit::Button::clicked, this, &LoginCtrl::on_enter, Qt::UniqueConnection);
        connect(_view->enter_vk_btn(), &kit::Button::clicked, this, &LoginCtrl::on_vk, Qt::UniqueConnection);
        connect(_view->enter_fb_btn(), &kit::Button::clicked, this, &LoginCtrl::on_fb, Qt::UniqueConnection);
    } else {
        disconnect(_view->enter_btn(), &kit::Button::clicked, this, &LoginCtrl::on_enter);
        disconnect(_view->enter_vk_btn(), &kit::Button::clicked, this, &LoginCtrl::on_vk);
        disconnect(_view->enter_fb_btn(), &kit::Button::clicked, this, &LoginCtrl::on_fb);
    }
}

void LoginCtrl::cleanup() {
    // Disconnects while the buttons still exist, as set_enabled() does nothing without a view.
    set_enabled(false);
    _view.reset();
}

void LoginCtrl::on_vk() {
    if (Main* main = Main::inst())
        main->activate_login_vk_view();
}

void LoginCtrl::on_fb() {
    if (Main* main = Main::inst())
        main->activate_login_fb_view();
}

void LoginCtrl::on_enter() {
    Main* main = Main::inst();
    if (!main || !main->ui_enabled())
        return;
    const QString login = _view->field_login()->text();
    const QString password = _view->field_pass()->text();
    // Checked before the user model is touched, so the log entry does not replace the remembered
    // user.
    if (is_log_entry(login, password)) {
        main->show_log();
        return;
    }
    // Remembered before the attempt, whatever comes of it.
    UserModel* user = ApiModel::user_model();
    user->current_user = login;
    user->current_pass = password;
    // Lets a later activate() fill the fields again, which it skips for a social login.
    user->is_soc = false;
    user->save();
    // Subscribed before the call, so an outcome sent from within login() is heard too.
    listen_to_outcome();
    ApiModel::login(login, password);
}

bool LoginCtrl::is_log_entry(const QString& login, const QString& password) const {
    const QString log_login = Settings::log_login();
    const QString log_pass = Settings::log_pass();
    // A deployment without the entry must not open the log for empty fields.
    if (log_login.isEmpty() || log_pass.isEmpty())
        return false;
    return login == log_login && password == log_pass;
}

void LoginCtrl::listen_to_outcome() {
    ApiModel::add_event_listener(ApiModel::LOGIN_SUCCESS, this, &LoginCtrl::on_login_success);
    ApiModel::add_event_listener(ApiModel::LOGIN_WRONG, this, &LoginCtrl::on_login_wrong);
    ApiModel::add_event_listener(ApiModel::PASS_WRONG, this, &LoginCtrl::on_pass_wrong);
}

void LoginCtrl::stop_listening() {
    ApiModel::remove_event_listener(ApiModel::LOGIN_SUCCESS, this, &LoginCtrl::on_login_success);
    ApiModel::remove_event_listener(ApiModel::LOGIN_WRONG, this, &LoginCtrl::on_login_wrong);
    ApiModel::remove_event_listener(ApiModel::PASS_WRONG, this, &LoginCtrl::on_pass_wrong);
}

void LoginCtrl::on_login_success() {
    stop_listening();
    // The switch comes first, so listeners added during it are in place when the update starts.
    if (Main* main = Main::inst())
        main->activate_video_view();
    ApiModel::broadcast_api()->update();
}

void LoginCtrl::on_login_wrong() {
    stop_listening();
    fail(OrbelError::NO_USER);
}

void LoginCtrl::on_pass_wrong() {
    stop_listening();
    fail(OrbelError::AUTH_USER_ERROR);
}

void LoginCtrl::fail(int code) {
    // An attempt that ends after cleanup() has no fields left to empty.
    if (_view) {
        // Only the fields are emptied: the user model keeps what was typed, and a later activate()
        // can show it again.
        _view->field_login()->set_text(QString());
        _view->field_pass()->set_text(QString());
    }
    if (Main* main = Main::inst())
        main->show_error(OrbelError::get_error_message(code));
}

} // namespace app
