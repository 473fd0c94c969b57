#pragma once

#include "ApiModelEvent.h"

#include "platform/EventDispatcher.h"

#include <QObject>
#include <QString>
#include <memory>

namespace app {

class BroadcastApi;
class UserModel;

// The login with the site's login and password: a session id, the
// authentication, the user's broadcast found or created, and only then
// success. Stale sessions are renewed without a message. Owns the user model
// and the publish point lookup.
class ApiModel : public QObject, public platform::EventDispatcher {
    Q_OBJECT
public:
    static inline const QString& LOGIN_SUCCESS = ApiModelEvent::LOGIN_SUCCESS;
    static inline const QString& LOGIN_WRONG = ApiModelEvent::LOGIN_WRONG;
    static inline const QString& PASS_WRONG = ApiModelEvent::PASS_WRONG;
    // Silent renewals in a row within one attempt; past this the stale code's text is shown.
    static constexpr int MAX_RENEWALS = 3;

    // Only the model itself constructs; anything else fails.
    explicit ApiModel(const void* token);
    ~ApiModel() override;

    static UserModel* user_model();
    static BroadcastApi* broadcast_api();
    static void login(const QString& login, const QString& password);

    template <class R, class M> static void add_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::add_event_listener(type, receiver, method);
    }
    template <class R, class M> static void remove_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::remove_event_listener(type, receiver, method);
    }

    // The exit of the application: saves the user and forgets the instance.
    static void shutdown();
    static void reset_for_tests();

private:
    static ApiModel* inst();

    void start_attempt();
    void request_sid();
    void on_sid_success(platform::Event& event);
    void on_sid_fail(platform::Event& event);
    void on_sid_timeout(platform::Event& event);
    void authenticate();
    void on_login_success(platform::Event& event);
    void on_login_fail(platform::Event& event);
    void on_login_timeout(platform::Event& event);
    void on_broadcast_update(platform::Event& event);
    void on_exiting(platform::Event& event);
    bool renew(int code);
    void send(const QString& type);

    std::unique_ptr<UserModel> _user_model;
    std::unique_ptr<BroadcastApi> _broadcast_api;
    QString _login;
    QString _password;
    int _renewals = 0;
};

} // namespace app
