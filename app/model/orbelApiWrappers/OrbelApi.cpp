/*
 * Builds one request per API command from its arguments, BroadcastInfo and the settings, and
 * leaves starting it to the caller. The exception is check_api_live(), which starts its own
 * request and lets a LiveCheck object carry the outcome to Main. The developer identity and trust
 * key are computed here on demand; nothing in this file stores them.
 */
#include "OrbelApi.h"

#include "Main.h"
#include "OrbelError.h"
#include "OrbelEvent.h"
#include "OrbelRequest.h"
#include "Settings.h"
#include "model/BroadcastInfo.h"

#include "entitylib/broadcast/OrbelBroadcastRubric.h"
#include "platform/Clock.h"

#include <QCryptographicHash>
#include <QObject>

namespace app {

namespace {
QString md5_hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Keeps a missing text in the request as an explicit JSON null instead of an empty text.
QJsonValue json_text(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::shared_ptr<OrbelRequest> make(const QString& command, QJsonObject params) {
    return std::make_shared<OrbelRequest>(command, params);
}

// Receives the outcome of the liveness check; one per check, gone with it.
class LiveCheck : public QObject {
public:
    // Serves both SUCCESS and FAIL: a refused command counts as a live connection too, and only a
    // timeout counts as a dead one.
    void on_answer(platform::Event& event) {
        finish(event);
        if (Main* main = Main::inst())
            main->set_inet_live(true);
    }
    void on_timeout(platform::Event& event) {
        finish(event);
        // Without a Main the outcome is dropped, but finish() has already cleaned up.
        if (Main* main = Main::inst()) {
            main->set_inet_live(false);
            main->show_error(OrbelError::get_error_message(OrbelError::TIMEOUT));
        }
    }

private:
    // Runs inside one of this object's own handlers, so it may only schedule the deletion;
    // deleting at once would destroy the object while its method is still running.
    void finish(platform::Event& event) {
        OrbelRequest::detach(event);
        deleteLater();
    }
};
} // namespace

QString OrbelApi::api() {
    return QStringLiteral("http://") + Settings::server() + QStringLiteral("/api/json/-/");
}

const QString& OrbelApi::dev_id() {
    return Settings::dev_id;
}

QString OrbelApi::dev_pass() {
    return Settings::dev_pass();
}

QString OrbelApi::trust_key() {
    // Upper-case MM is the month; lower-case mm would mean minutes. The three parts are joined
    // without separators, so the date's exact form is part of the key, and a key kept past
    // midnight no longer matches a new one.
    const QString day = platform::Clock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
    return md5_hex(dev_id() + day + dev_pass());
}

std::shared_ptr<OrbelRequest> OrbelApi::create_sid_request() {
    return make(QStringLiteral("orbel.auth.get.sid"), {});
}

std::shared_ptr<OrbelRequest> OrbelApi::create_login_request(const QString& login, const QString& password) {
    // The password travels only as its digest, of its UTF-8 bytes.
    return make(QStringLiteral("orbel.auth.auth.user"), {{QStringLiteral("genAuthTicket"), false},
                                                          {QStringLiteral("login"), login},
                                                          {QStringLiteral("password"), md5_hex(password)}});
}

// Shares its command with the Facebook login; socialNetworkName tells them apart, and only VK also
// sends a user id.
std::shared_ptr<OrbelRequest> OrbelApi::create_login_vk_request(const QString& access_token, const QString& user_id) {
    return make(QStringLiteral("orbel.auth.social.user"), {{QStringLiteral("socialNetworkName"), QStringLiteral("vk")},
                                                            {QStringLiteral("userId"), user_id},
                                                            {QStringLiteral("accessToken"), access_token}});
}

std::shared_ptr<OrbelRequest> OrbelApi::create_login_fb_request(const QString& access_token) {
    return make(QStringLiteral("orbel.auth.social.user"), {{QStringLiteral("socialNetworkName"), QStringLiteral("fb")},
                                                            {QStringLiteral("accessToken"), access_token}});
}

std::shared_ptr<OrbelRequest> OrbelApi::create_broadcast_request(const QString& login, bool create) {
    // Asks for one entry starting at 0, so the reply's list holds at most the one broadcast that
    // OrbelBroadcastLight takes from it.
    if (!create)
        return make(QStringLiteral("orbel.broadcast.list.by.user"), {{QStringLiteral("fetchTotal"), true},
                                                                      {QStringLiteral("login"), login},
                                                                      {QStringLiteral("from"), 0},
                                                                      {QStringLiteral("maxCount"), 1}});
    const auto rubric = BroadcastInfo::default_rubric();
    // The login is not sent here; it serves the lookup only. Visible is 0 because
    // OrbelBroadcastLight reads 0 as visible. Without a default rubric the rubricId is sent as
    // null, not left out.
    return make(QStringLiteral("orbel.broadcast.create"),
                {{QStringLiteral("deletable"), 0},
                 {QStringLiteral("title"), BroadcastInfo::default_title},
                 {QStringLiteral("visible"), 0},
                 {QStringLiteral("rubricId"), rubric ? QJsonValue(rubric->id()) : QJsonValue(QJsonValue::Null)},
                 {QStringLiteral("commentsAccess"), 3},
                 {QStringLiteral("description"), BroadcastInfo::default_description}});
}

// Takes everything from BroadcastInfo at the moment of the call, so changes must be stored there
// first. Later changes do not reach a request already built.
std::shared_ptr<OrbelRequest> OrbelApi::create_broadcast_edit_request() {
    const auto& rubric = BroadcastInfo::rubric;
    return make(QStringLiteral("orbel.broadcast.change.details"),
                {{QStringLiteral("broadcastId"), BroadcastInfo::id},
                 {QStringLiteral("visible"), BroadcastInfo::visible},
                 {QStringLiteral("title"), json_text(BroadcastInfo::title)},
                 {QStringLiteral("rubricId"), rubric ? QJsonValue(rubric->id()) : QJsonValue(QJsonValue::Null)},
                 {QStringLiteral("description"), json_text(BroadcastInfo::description)}});
}

std::shared_ptr<OrbelRequest> OrbelApi::create_ban_request(const QString& user, const QString& text) {
    return make(QStringLiteral("orbel.user.ignore"), {{QStringLiteral("user"), user}, {QStringLiteral("text"), text}});
}

void OrbelApi::check_api_live() {
    const auto request = make(QStringLiteral("orbel.test.preved"), {{QStringLiteral("message"), QStringLiteral("OrbelLiveCheck")}});
    auto* check = new LiveCheck;
    check->setParent(request.get());  // goes with the request if it never ends
    // All three listeners are attached before run(), so no outcome can arrive unheard. Whichever
    // comes first ends the check through finish().
    request->add_event_listener(OrbelEvent::SUCCESS, check, &LiveCheck::on_answer);
    request->add_event_listener(OrbelEvent::FAIL, check, &LiveCheck::on_answer);
    request->add_event_listener(OrbelEvent::TIMEOUT, check, &LiveCheck::on_timeout);
    request->run(true);
}

} // namespace app
