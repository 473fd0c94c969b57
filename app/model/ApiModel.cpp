/*
 * Logs the user in through a chain of asynchronous requests: a fresh session id, authentication
 * with the kept login and password, then the user's broadcast through BroadcastInfo. Each step
 * starts from the success handler of the one before, and LOGIN_SUCCESS goes out only when
 * BroadcastInfo sends UPDATE. A wrong login or password is sent as an event, stale sessions
 * restart the chain a limited number of times, and other failures go to Main::report(). The single
 * instance is created on first use and holds the credentials and the renewal count between steps.
 */
#include "ApiModel.h"

#include "BroadcastApi.h"
#include "BroadcastInfo.h"
#include "Main.h"
#include "UserModel.h"
#include "orbelApiWrappers/OrbelApi.h"
#include "orbelApiWrappers/OrbelError.h"
#include "orbelApiWrappers/OrbelEvent.h"
#include "orbelApiWrappers/OrbelRequest.h"
#include "orbelApiWrappers/OrbelUser.h"

#include "platform/IllegalOperationError.h"
#include "platform/Stage.h"

namespace app {

namespace {
// The address is the key, not the value: the name has internal linkage, so code in other files
// cannot refer to it.
const char TOKEN = 0;

// Empty until inst() is first called, and again after shutdown() or reset_for_tests().
std::unique_ptr<ApiModel>& instance() {
    static std::unique_ptr<ApiModel> ptr;
    return ptr;
}
} // namespace

// std::make_unique needs a public constructor, so outside use is refused at run time by comparing
// the pointer.
ApiModel::ApiModel(const void* token) {
    if (token != &TOKEN)
        throw platform::IllegalOperationError(QStringLiteral("ApiModel constructor shouldn't be called from outside"));
    _user_model = std::make_unique<UserModel>();
    _broadcast_api = std::make_unique<BroadcastApi>();
    // The exit listener is added only if the stage exists by now; a model built without one has to
    // be shut down by a direct call.
    if (Main* main = Main::inst(); main && main->stage())
        main->stage()->add_event_listener(platform::Stage::EXITING, this, &ApiModel::on_exiting);
}

// Defined here, where UserModel and BroadcastApi are complete types; the header only declares
// them, and unique_ptr cannot delete an incomplete type.
ApiModel::~ApiModel() = default;

ApiModel* ApiModel::inst() {
    // A call after shutdown() builds a new, fresh model rather than returning null.
    if (!instance())
        instance() = std::make_unique<ApiModel>(&TOKEN);
    return instance().get();
}

UserModel* ApiModel::user_model() {
    return inst()->_user_model.get();
}

BroadcastApi* ApiModel::broadcast_api() {
    return inst()->_broadcast_api.get();
}

void ApiModel::login(const QString& login, const QString& password) {
    ApiModel* self = inst();
    self->_login = login;
    self->_password = password;
    // An empty login is answered as a wrong one without any request; an empty password is not
    // checked here.
    if (login.isEmpty()) {
        self->send(LOGIN_WRONG);
        return;
    }
    // Reset here and not in start_attempt(), which renewals also call: there it would restart the
    // count each time and the limit would never be reached.
    self->_renewals = 0;
    self->start_attempt();
}

void ApiModel::start_attempt() {
    OrbelApi::set_sid(std::nullopt);
    request_sid();
}

void ApiModel::request_sid() {
    const auto request = OrbelApi::create_sid_request();
    request->add_event_listener(OrbelEvent::SUCCESS, this, &ApiModel::on_sid_success);
    request->add_event_listener(OrbelEvent::FAIL, this, &ApiModel::on_sid_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, this, &ApiModel::on_sid_timeout);
    request->run();
}

void ApiModel::on_sid_success(platform::Event& event) {
    OrbelRequest::detach(event);
    const OrbelRequest* request = OrbelRequest::of(event);
    // A result that is not an object converts to an empty one, so its sid is undefined and is
    // caught by the check below.
    const QJsonValue sid = request->result()->toObject().value(QStringLiteral("sid"));
    if (!sid.isString() || sid.toString().isEmpty()) {
        // A session id that is not one is no usable reply.
        Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
        return;
    }
    OrbelApi::set_sid(sid.toString());
    authenticate();
}

// A stale session is possible even here; these retries and those of on_login_fail() draw on the
// same count.
void ApiModel::on_sid_fail(platform::Event& event) {
    OrbelRequest::detach(event);
    const OrbelError error(OrbelRequest::of(event)->error());
    if (error.code() == OrbelError::SESSION_STARTED || error.code() == OrbelError::SESSION_EXPIRED) {
        if (renew(error.code())) {
            OrbelApi::set_sid(std::nullopt);
            request_sid();
        }
        return;
    }
    Main::report(OrbelError::get_error_message(error.code()));
}

void ApiModel::on_sid_timeout(platform::Event& event) {
    OrbelRequest::detach(event);
    Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
}

void ApiModel::authenticate() {
    const auto request = OrbelApi::create_login_request(_login, _password);
    request->add_event_listener(OrbelEvent::SUCCESS, this, &ApiModel::on_login_success);
    request->add_event_listener(OrbelEvent::FAIL, this, &ApiModel::on_login_fail);
    request->add_event_listener(OrbelEvent::TIMEOUT, this, &ApiModel::on_login_timeout);
    request->run();
}

void ApiModel::on_login_success(platform::Event& event) {
    OrbelRequest::detach(event);
    const OrbelRequest* request = OrbelRequest::of(event);
    const OrbelUser user(request->result()->toObject());
    // Set before the update, because BroadcastInfo looks the broadcast up by this login. The
    // listener is likewise added first, so that UPDATE cannot be missed.
    _user_model->current_user = user.login();
    BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &ApiModel::on_broadcast_update);
    BroadcastInfo::update();
}

void ApiModel::on_login_fail(platform::Event& event) {
    OrbelRequest::detach(event);
    const OrbelError error(OrbelRequest::of(event)->error());
    switch (error.code()) {
    case OrbelError::AUTH_USER_ERROR:
        send(PASS_WRONG);
        return;
    case OrbelError::NO_USER:
        send(LOGIN_WRONG);
        return;
    case OrbelError::AUTHORIZED:
    case OrbelError::WRONG_TRUST_KEY:
    case OrbelError::SESSION_STARTED:
    case OrbelError::SESSION_EXPIRED:
        // Goes back to a new session id, since authenticating again under the refused one would
        // meet the same answer.
        if (renew(error.code()))
            start_attempt();
        return;
    default:
        Main::report(OrbelError::get_error_message(error.code()));
    }
}

void ApiModel::on_login_timeout(platform::Event& event) {
    OrbelRequest::detach(event);
    Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
}

bool ApiModel::renew(int code) {
    // A site that keeps calling every new session stale would hold the user
    // behind the loading indicator for ever.
    if (++_renewals > MAX_RENEWALS) {
        Main::report(OrbelError::get_error_message(code));
        return false;
    }
    return true;
}

void ApiModel::on_broadcast_update(platform::Event&) {
    // Saves send UPDATE too, so a listener left in place would announce another login after each
    // one.
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &ApiModel::on_broadcast_update);
    send(LOGIN_SUCCESS);
}

void ApiModel::send(const QString& type) {
    ApiModelEvent event(type);
    dispatch_event_safely(event);
}

void ApiModel::on_exiting(platform::Event&) {
    shutdown();
}

void ApiModel::shutdown() {
    // Taking the instance out first makes a second call, by hand or from the exit event, return at
    // once.
    std::unique_ptr<ApiModel> self = std::move(instance());
    if (!self)
        return;
    if (Main* main = Main::inst(); main && main->stage())
        main->stage()->remove_event_listener(platform::Stage::EXITING, self.get(), &ApiModel::on_exiting);
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, self.get(), &ApiModel::on_broadcast_update);
    self->_user_model->save();
    self->_user_model.reset();
    // We may be inside our own listener: the object goes once the event is done.
    self.release()->deleteLater();
}

// Unlike shutdown(), deletes the model at once and saves nothing. The session id is kept by
// OrbelApi, so it is cleared separately.
void ApiModel::reset_for_tests() {
    instance().reset();
    OrbelApi::set_sid(std::nullopt);
}

} // namespace app
