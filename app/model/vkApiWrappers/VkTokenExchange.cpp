#include "VkTokenExchange.h"

#include "VkApi.h"

#include "platform/Json.h"
#include "platform/Timer.h"
#include "platform/net/HttpLoad.h"

#include <cmath>

namespace app {

namespace {
QString bounded_text(const QJsonValue& v) {
    QString text;
    if (v.isString())
        text = v.toString();
    else if (v.isDouble() && std::isfinite(v.toDouble()) && std::floor(v.toDouble()) == v.toDouble() &&
             std::fabs(v.toDouble()) < 9.0e15)
        text = QString::number(qint64(v.toDouble()));
    return text.size() > VkTokenExchange::MAX_VALUE ? QString() : text;
}
} // namespace

VkTokenExchange::VkTokenExchange(QObject* parent) : QObject(parent) {}

VkTokenExchange::~VkTokenExchange() = default;

std::optional<VkTokenExchange::Token> VkTokenExchange::read_reply(const QByteArray& body) {
    const QJsonValue reply = platform::Json::parse(body, MAX_REPLY_BYTES);
    if (!reply.isObject())
        return std::nullopt;
    const QJsonObject o = reply.toObject();
    return Token{bounded_text(o.value(QStringLiteral("access_token"))),
                 bounded_text(o.value(QStringLiteral("user_id")))};
}

bool VkTokenExchange::running() const {
    return _load && _load->running();
}

void VkTokenExchange::start(const QString& code) {
    stop();
    platform::HttpRequest request;
    request.url = QUrl(VkApi::create_token_request(code).to_string());
    request.method = "GET";
    request.max_reply_bytes = MAX_REPLY_BYTES;
    _load = std::make_unique<platform::HttpLoad>();
    _timer = std::make_unique<platform::Timer>(TIMEOUT_MS, 1);
    connect(_load.get(), &platform::HttpLoad::complete, this, &VkTokenExchange::on_reply);
    connect(_load.get(), &platform::HttpLoad::io_error, this, &VkTokenExchange::on_io_error);
    connect(_timer.get(), &platform::Timer::tick, this, [this] { end(false); });
    if (!_load->start(request)) {
        // Later, as any outcome; a stop or a new start in between makes it void.
        const quint64 run = _run;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (_run == run)
                    end(false);
            },
            Qt::QueuedConnection);
        return;
    }
    _timer->start();
}

void VkTokenExchange::stop() {
    ++_run; // a failure still queued from a start that could not go out is void
    if (_load)
        _load->close();
    if (_timer)
        _timer->stop();
}

void VkTokenExchange::on_reply() {
    _token = read_reply(_load->body());
    end(_token.has_value());
}

void VkTokenExchange::on_io_error() {
    // An HTTP status of refusal still brings VK's JSON answer; only a reply
    // that never came, or broke off, is an I/O error.
    _token = _load->status() != 0 ? read_reply(_load->body()) : std::nullopt;
    end(_token.has_value());
}

void VkTokenExchange::end(bool ok) {
    stop();
    if (ok) {
        VkApi::set_access_token(_token->access_token);
        VkApi::set_user_id(_token->user_id);
        emit exchanged();
    } else {
        emit failed();
    }
}

} // namespace app
