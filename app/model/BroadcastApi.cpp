/*
 * Asks the site by an HTTP POST where the current broadcast is published and keeps the four values
 * of the reply. update() starts the load and a timer; a reply, an error or the time-out leads to
 * end(), which drops both, and then to a success or failure event. The _updating flag keeps
 * lookups from overlapping. A failed lookup leaves the values of the last successful one in place
 * until reset().
 */
#include "BroadcastApi.h"

#include "ApiModel.h"
#include "Settings.h"
#include "UserModel.h"
#include "orbelApiWrappers/OrbelApi.h"
#include "orbelApiWrappers/OrbelRequest.h"

#include "platform/Json.h"
#include "platform/Timer.h"
#include "platform/net/FormData.h"
#include "platform/net/HttpLoad.h"

#include <QJsonObject>
#include <cmath>

namespace app {

namespace {
// Needs both parts as strings: "host/live" and "room" give "host/live/room", while a missing or
// numeric part gives nothing. Empty strings still count, so two of them give "/".
std::optional<QString> joined(const QJsonObject& reply, const QString& first, const QString& second) {
    const QJsonValue a = reply.value(first);
    const QJsonValue b = reply.value(second);
    if (!a.isString() || !b.isString())
        return std::nullopt;
    return a.toString() + QLatin1Char('/') + b.toString();
}

std::optional<QString> text_of(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers go through an integer because QString::number(double) keeps six digits:
        // 1234567 would become "1.23457e+06". Below 1e15 a double holds whole numbers exactly and
        // the cast cannot overflow.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    return std::nullopt;
}
} // namespace

BroadcastApi::BroadcastApi() = default;

BroadcastApi::~BroadcastApi() = default;

QString BroadcastApi::api() {
    return QStringLiteral("http://") + Settings::server() + QStringLiteral("/broadcast/view/url/?ktulhu=1");
}

void BroadcastApi::update() {
    // A call during a lookup sends no event of its own; its caller hears the outcome of the one
    // under way.
    if (_updating)
        return;
    _updating = true;
    const std::optional<QString> ticket = ApiModel::user_model()->current_ticket;
    if (!ticket) {
        // Cleared before the event, so that a listener may call update() again.
        _updating = false;
        send(UPDATE_FAIL);
        return;
    }
    platform::HttpRequest request;
    request.url = QUrl(api());
    request.method = "POST";
    request.max_reply_bytes = MAX_REPLY_BYTES;
    request.body = platform::FormData::encode({{QStringLiteral("ticket"), *ticket},
                                               {QStringLiteral("sid"), OrbelApi::sid().value_or(QString())},
                                               {QStringLiteral("ktulhu"), QStringLiteral("1")}});
    _load = std::make_unique<platform::HttpLoad>();
    connect(_load.get(), &platform::HttpLoad::complete, this, &BroadcastApi::on_complete);
    connect(_load.get(), &platform::HttpLoad::io_error, this, &BroadcastApi::on_io_error);
    // A load that cannot start fails like a broken one; the timer does not exist yet, which end()
    // allows for.
    if (!_load->start(request)) {
        on_io_error();
        return;
    }
    // A stalled answer would otherwise hold every later lookup off for good.
    _timer = std::make_unique<platform::Timer>(OrbelRequest::DEFAULT_TIMEOUT_MS, 1);
    connect(_timer.get(), &platform::Timer::tick, this, &BroadcastApi::on_timeout);
    _timer->start();
}

void BroadcastApi::reset() {
    _server.reset();
    _chat.reset();
    _stream_name.reset();
    _video_id.reset();
}

void BroadcastApi::on_complete() {
    // Read before end(), which closes and gives up the load.
    const QJsonValue reply = platform::Json::parse(_load->body(), MAX_REPLY_BYTES);
    end();
    if (!platform::Json::is_present(reply)) {
        send(UPDATE_FAIL);
        return;
    }
    // Success means that a reply came, not that the four values are there: one that is missing or
    // of the wrong type is left empty, so listeners have to check.
    const QJsonObject object = reply.toObject();
    _server = joined(object, QStringLiteral("_server"), QStringLiteral("_vidURL"));
    _chat = joined(object, QStringLiteral("_chat_server"), QStringLiteral("_chatURL"));
    _stream_name = text_of(object.value(QStringLiteral("_streamName")));
    _video_id = text_of(object.value(QStringLiteral("video_id")));
    send(UPDATE_SUCCESS);
}

void BroadcastApi::on_io_error() {
    end();
    send(UPDATE_FAIL);
}

void BroadcastApi::on_timeout() {
    end();
    send(UPDATE_FAIL);
}

// Runs before the outcome is sent, so that a listener finds the lookup over and can start the
// next.
void BroadcastApi::end() {
    _updating = false;
    if (_timer) {
        _timer->stop();
        _timer.release()->deleteLater(); // we may be inside its tick
    }
    if (_load) {
        // Disconnected before closing, so that nothing the close may signal comes back as a second
        // outcome.
        _load->disconnect(this);
        _load->close();
        _load.release()->deleteLater();  // we may be inside its signal
    }
}

void BroadcastApi::send(const QString& type) {
    BroadcastApiEvent event(type);
    dispatch_event_safely(event);
}

} // namespace app
