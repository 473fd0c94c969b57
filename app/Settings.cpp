/*
 * Holds the deployment file as one JSON object and answers the getters from it by key. Text passes
 * through parse_deployment() and validate() before it replaces that object, so a rejected file
 * leaves the former one in force. The first getter loads the embedded file unless
 * load_deployment() has already put another in place. init() hands the values on to the network
 * classes and works out the device flags, so a chosen file has to be loaded before it runs.
 */
#include "Settings.h"

#include "entitylib/api.h"
#include "kit/net/DownloadBwChecker.h"
#include "platform/Stage.h"
#include "platform/fb/FbClient.h"
#include "platform/net/ExtraTrust.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace app {

namespace {
constexpr qint64 MAX_DEPLOYMENT_BYTES = 64 * 1024;
const QString EMBEDDED = QStringLiteral(":/app/deployment.json");

// Built on first use, so it is ready whenever a getter first runs.
QJsonObject& loaded() {
    static QJsonObject object;
    return object;
}

} // namespace

QString Settings::parse_deployment(const QByteArray& bytes, QJsonObject& out) {
    if (bytes.size() > MAX_DEPLOYMENT_BYTES)
        return QStringLiteral("larger than %1 bytes").arg(MAX_DEPLOYMENT_BYTES);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("not a JSON object: %1").arg(error.errorString());
    // out is written only after validation, so on an error the caller's object is untouched.
    QString invalid = validate(doc.object());
    if (!invalid.isEmpty())
        return invalid;
    out = doc.object();
    return {};
}

QString Settings::validate(const QJsonObject& d) {
    // toString() gives "" for a missing key and for a value that is not text, so both are refused
    // here.
    if (d.value(QStringLiteral("server")).toString().isEmpty())
        return QStringLiteral("\"server\" is missing");
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    if (!hex32.match(d.value(QStringLiteral("dev_pass")).toString()).hasMatch())
        return QStringLiteral("\"dev_pass\" must be 32 lowercase hexadecimal characters");
    return {};
}

QString Settings::load_deployment(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    QJsonObject candidate;
    // One byte past the limit is enough to tell: a larger file yields 65537 bytes and
    // parse_deployment() refuses it, without the rest being read.
    const QString error = parse_deployment(file.read(MAX_DEPLOYMENT_BYTES + 1), candidate);
    if (!error.isEmpty())
        return path + QStringLiteral(": ") + error;
    loaded() = candidate;
    return {};
}

const QJsonObject& Settings::deployment() {
    // An accepted file cannot be empty, since validate() demands two members, so empty means that
    // nothing has been loaded yet.
    if (loaded().isEmpty()) {
        const QString error = load_deployment(EMBEDDED);
        if (!error.isEmpty())
            qFatal("the embedded deployment settings are unusable: %s", qPrintable(error));
    }
    return loaded();
}

QString Settings::server() {
    return deployment().value(QStringLiteral("server")).toString();
}

QString Settings::dev_pass() {
    return deployment().value(QStringLiteral("dev_pass")).toString();
}

QString Settings::log_login() {
    return deployment().value(QStringLiteral("log_entry")).toObject().value(QStringLiteral("login")).toString();
}

QString Settings::log_pass() {
    return deployment().value(QStringLiteral("log_entry")).toObject().value(QStringLiteral("password")).toString();
}

namespace {
// A missing group or key gives "", since each step falls back to an empty value.
QString member(const char* group, const char* key) {
    return Settings::deployment().value(QLatin1String(group)).toObject().value(QLatin1String(key)).toString();
}
} // namespace

QString Settings::vk_app_id() {
    return member("vk", "app_id");
}

QString Settings::vk_client_secret() {
    return member("vk", "client_secret");
}

QString Settings::vk_oauth_host() {
    return member("vk", "oauth_host");
}

QString Settings::vk_oauth_former_host() {
    return member("vk", "oauth_former_host");
}

QString Settings::vk_api_host() {
    return member("vk", "api_host");
}

QString Settings::vk_api_former_host() {
    return member("vk", "api_former_host");
}

QString Settings::fb_app_id() {
    return member("facebook", "app_id");
}

QString Settings::fb_host() {
    return member("facebook", "host");
}

QString Settings::fb_graph_host() {
    return member("facebook", "graph_host");
}

QStringList Settings::trusted_certificates() {
    QStringList out;
    for (const QJsonValue& v : deployment().value(QStringLiteral("trusted_certificates")).toArray())
        if (v.isString())
            out.append(v.toString());
    return out;
}

void Settings::init(platform::Stage* stage) {
    init(stage->device());
}

void Settings::init(const platform::DeviceFacts& device) {
    entitylib::api::init(server(), api_server(), dev_id, dev_pass(), php_server());
    platform::ExtraTrust::set_fingerprints(trusted_certificates());
    platform::FbClient::configure(fb_host(), fb_graph_host());
    kit::DownloadBwChecker::set_file_name(deployment().value(QStringLiteral("bandwidth_test_url")).toString());
    // A missing size is passed on as 0.
    kit::DownloadBwChecker::set_file_bytes(
        deployment().value(QStringLiteral("bandwidth_test_bytes")).toInteger());
    // The longer side is the same in portrait and landscape: 1280 by 800 gives 1280 and counts as
    // a tablet on Android, while exactly 1000 does not.
    const int longer_side = qMax(device.full_screen_width, device.full_screen_height);
    is_android = device.manufacturer.contains(QLatin1String("Android"));
    // Elsewhere is_tablet keeps the value it had.
    if (is_android)
        is_tablet = longer_side > 1000;
}

// Restores the two device flags only; the loaded deployment stays.
void Settings::reset_for_tests() {
    is_android = true;
    is_tablet = false;
}

} // namespace app
