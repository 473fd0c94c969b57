#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace platform {
class Event;
}

namespace app {

class OrbelRequest;

// The site side of a VK or Facebook login, once the network's token is in
// hand: a session id, the social login, then the user's broadcast. Ends with
// exactly one of failed() (the user has been told why), banned() (the
// broadcast is banned; the message shows) or logged_in(). Stale sessions are
// renewed silently, a few times in a row at most.
class SocialSiteLogin : public QObject {
    Q_OBJECT
public:
    using RequestMaker = std::function<std::shared_ptr<OrbelRequest>()>;

    // make_login builds the network's "orbel.auth.social.user" request.
    explicit SocialSiteLogin(RequestMaker make_login, QObject* parent = nullptr);
    ~SocialSiteLogin() override;

    void start();
    // Whether the login is done and only the user's broadcast is awaited.
    bool awaiting_broadcast() const { return _awaiting_broadcast; }
    // Gives up waiting for the broadcast: nothing more is announced.
    void abandon();

signals:
    void failed();
    void banned();
    void logged_in();

private:
    void request_sid();
    void on_sid_success(platform::Event& event);
    void on_sid_fail(platform::Event& event);
    void on_sid_timeout(platform::Event& event);
    void on_login_success(platform::Event& event);
    void on_login_fail(platform::Event& event);
    void on_login_timeout(platform::Event& event);
    void on_broadcast_update();
    void fail(int code);

    RequestMaker _make_login;
    int _renewals = 0;
    bool _awaiting_broadcast = false;
};

} // namespace app
