/*
 * Runs three steps in a row: a request for a session id, the social login built by the caller's
 * factory, then a refresh of the broadcast information. Each request gets a success, a fail and a
 * timeout listener, and its handlers call detach() before they start the next step or hand over to
 * fail(). The session id is stored in OrbelApi and the user in the shared UserModel, so later code
 * reads them from there.
 */
#include "SocialSiteLogin.h"

#include "Main.h"
#include "model/ApiModel.h"
#include "model/BroadcastInfo.h"
#include "model/UserModel.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelBroadcastState.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "model/orbelApiWrappers/OrbelEvent.h"
#include "model/orbelApiWrappers/OrbelRequest.h"
#include "model/orbelApiWrappers/OrbelUser.h"

namespace app {

SocialSiteLogin::SocialSiteLogin(RequestMaker make_login, QObject* parent)
    : QObject(parent), _make_login(std::move(make_login)) {}

SocialSiteLogin::~SocialSiteLogin() {
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &SocialSiteLogin::on_broadcast_update);
}

void SocialSiteLogin::start() {
    abandon();
    // The renewal allowance belongs to one start(), so a new attempt gets the full number again.
    _renewals = 0;
    request_sid();
}

void SocialSiteLogin::abandon() {
    _awaiting_broadcast = false;
    // start() comes here even when nothing was being awaited, so removing a listener that was not
    // added has to stay harmless.
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &SocialSiteLogin::on_broadcast_update);
}

void SocialSiteLogin::request_sid() {
    const auto request = OrbelApi::create_sid_request();
    request->add_event_listener(OrbelEvent::SUCCESS, this, &SocialSiteLogin::on_sid_success);
    request->add_event_listener(OrbelEvent::FAIL, this, &SocialSiteLogin::on_sid_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, this, &SocialSiteLogin::on_sid_timeout);
    request->run();
}

void SocialSiteLogin::on_sid_success(platform::Event& event) {
    OrbelRequest::detach(event);
    const QJsonValue sid = OrbelRequest::of(event)->result()->toObject().value(QStringLiteral("sid"));
    // A result that is not an object reads as an empty one and a missing key as an undefined
    // value, so both end here, as an empty string does.
    if (!sid.isString() || sid.toString().isEmpty()) {
        // A session id that is not one is no usable reply.
        fail(OrbelError::TIMEOUT);
        return;
    }
    OrbelApi::set_sid(sid.toString());
    // The factory runs only after set_sid(), so a request that picks up the session id while being
    // built gets the new one.
    const auto request = _make_login();
    request->add_event_listener(OrbelEvent::SUCCESS, this, &SocialSiteLogin::on_login_success);
    request->add_event_listener(OrbelEvent::FAIL, this, &SocialSiteLogin::on_login_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, this, &SocialSiteLogin::on_login_timeout);
    request->run();
}

void SocialSiteLogin::on_sid_fail(platform::Event& event) {
    OrbelRequest::detach(event);
    const int code = OrbelError(OrbelRequest::of(event)->error()).code();
    if (code == OrbelError::SESSION_STARTED || code == OrbelError::SESSION_EXPIRED) {
        // As the site login does: a site that calls every new session stale
        // must not hold the user behind the loading indicator for ever.
        if (++_renewals <= ApiModel::MAX_RENEWALS) {
            OrbelApi::set_sid(std::nullopt);
            request_sid();
            return;
        }
    }
    // Also reached by a stale session once the allowance is used up: with a limit of 3, the fourth
    // stale reply in a row is reported under its own code.
    fail(code);
}

void SocialSiteLogin::on_sid_timeout(platform::Event& event) {
    OrbelRequest::detach(event);
    fail(OrbelError::TIMEOUT);
}

void SocialSiteLogin::on_login_success(platform::Event& event) {
    OrbelRequest::detach(event);
    const OrbelUser user(OrbelRequest::of(event)->result()->toObject());
    UserModel* model = ApiModel::user_model();
    model->current_user = user.login();
    model->is_soc = true;
    // Flag and listener are set before update() is called, so an answer that comes at once is not
    // missed.
    _awaiting_broadcast = true;
    BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &SocialSiteLogin::on_broadcast_update);
    BroadcastInfo::update();
}

void SocialSiteLogin::on_login_fail(platform::Event& event) {
    OrbelRequest::detach(event);
    fail(OrbelError(OrbelRequest::of(event)->error()).code());
}

void SocialSiteLogin::on_login_timeout(platform::Event& event) {
    OrbelRequest::detach(event);
    fail(OrbelError::TIMEOUT);
}

void SocialSiteLogin::on_broadcast_update() {
    // Dropping the listener first makes one update end the attempt; later ones emit no second
    // signal, and slots already see awaiting_broadcast() as false.
    abandon();
    if (BroadcastInfo::status == OrbelBroadcastState::MODERATED_BAD ||
        BroadcastInfo::status == OrbelBroadcastState::MODERATED_PASS) {
        Main::report(OrbelError::get_error_message(OrbelError::BANNED));
        emit banned();
        return;
    }
    emit logged_in();
}

void SocialSiteLogin::fail(int code) {
    Main::report(OrbelError::get_error_message(code));
    emit failed();
}

} // namespace app
