/*
 * Reads the site's configuration from JSON and refuses it as a whole at the first value that
 * breaks a rule. from_json checks size and syntax, then the developer login, ports, application
 * names, bandwidth, rubrics and users; rubrics must come before users, because a user's broadcast
 * may name a rubric. The Reader helpers leave a field alone when its member is missing, which is
 * how the defaults in Config survive. for_tests builds a fixed configuration without these checks,
 * and user and rubric search the finished lists.
 */
#include "Config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace devsite {

namespace {

constexpr qsizetype MAX_TEXT = 256;
constexpr qsizetype MAX_USERS = 1000;
constexpr qsizetype MAX_RUBRICS = 1000;

// Bundles the error pointer with the checks so that they need not pass it around. The pointer may
// be null, in which case the reason is dropped.
struct Reader {
    QString* error;

    // Returns false in both cases, so a check can end with return fail(...). A later call
    // overwrites an earlier reason.
    bool fail(const QString& why) {
        if (error)
            *error = why;
        return false;
    }

    // A whole number in [low, high]; a missing member keeps the default.
    bool integer(const QJsonObject& o, const char* key, qint64 low, qint64 high, qint64& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        // A value that is not a number becomes NaN and is refused. 8080 and 8080.0 pass, while
        // 80.5 fails because floor gives 80. The bounds used here are at most 2^30, which a double
        // holds exactly.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || std::floor(d) != d || d < double(low) || d > double(high))
            return fail(QStringLiteral("%1: a whole number from %2 to %3")
                            .arg(QLatin1String(key))
                            .arg(low)
                            .arg(high));
        out = qint64(d);
        return true;
    }

    // The size counts UTF-16 units, so an emoji takes two of the 256. An optional text may be
    // given as an empty string, but null or a number is refused even then.
    bool text(const QJsonObject& o, const char* key, bool required, QString& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && !required)
            return true;
        if (!v.isString() || v.toString().size() > MAX_TEXT || (required && v.toString().isEmpty()))
            return fail(
                QStringLiteral("%1: a text of 1 to %2 characters").arg(QLatin1String(key)).arg(MAX_TEXT));
        out = v.toString();
        return true;
    }
};

bool is_name(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return re.match(s).hasMatch();
}

} // namespace

std::optional<Config> Config::from_json(const QByteArray& json, QString* error) {
    Reader r{error};
    // Checked before parsing, so that an oversized text costs no parse.
    if (json.size() > MAX_FILE_BYTES) {
        r.fail(QStringLiteral("larger than %1 bytes").arg(MAX_FILE_BYTES));
        return std::nullopt;
    }
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject()) {
        r.fail(QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Config c;
    qint64 number = 0;

    if (!r.text(root, "dev_id", false, c.dev_id) || !r.text(root, "dev_pass", true, c.dev_pass))
        return std::nullopt;
    // Runs on the default as well when dev_id is missing. An explicit empty dev_id is caught here,
    // since text lets it through.
    if (!is_name(c.dev_id)) {
        r.fail(QStringLiteral("dev_id: letters, digits, '_', '.', '-'"));
        return std::nullopt;
    }
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    if (!hex32.match(c.dev_pass).hasMatch()) {
        r.fail(QStringLiteral("dev_pass: 32 lowercase hexadecimal characters"));
        return std::nullopt;
    }

    // integer writes to a qint64, so the narrower port goes through number. It is loaded with the
    // default first, because a missing member leaves it untouched; without the same step below, a
    // missing rtmp_port would inherit the http_port just read.
    number = c.http_port;
    if (!r.integer(root, "http_port", 0, 65535, number))
        return std::nullopt;
    // The range check above makes this narrowing lossless.
    c.http_port = quint16(number);
    number = c.rtmp_port;
    if (!r.integer(root, "rtmp_port", 0, 65535, number))
        return std::nullopt;
    c.rtmp_port = quint16(number);
    if (!r.text(root, "media_app", false, c.media_app) || !r.text(root, "chat_app", false, c.chat_app) ||
        !r.text(root, "recordings_dir", false, c.recordings_dir) ||
        !r.text(root, "media_server", false, c.media_server) ||
        !r.text(root, "vk_app_id", false, c.vk_app_id) ||
        !r.text(root, "vk_client_secret", false, c.vk_client_secret) ||
        !r.text(root, "fb_app_id", false, c.fb_app_id))
        return std::nullopt;
    if (!is_name(c.media_app) || !is_name(c.chat_app)) {
        r.fail(QStringLiteral("media_app, chat_app: letters, digits, '_', '.', '-'"));
        return std::nullopt;
    }
    static const QRegularExpression rtmp_server(QStringLiteral("^rtmp://[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$"));
    if (!c.media_server.isEmpty() && !rtmp_server.match(c.media_server).hasMatch()) {
        r.fail(QStringLiteral("media_server: rtmp://host or rtmp://host:port"));
        return std::nullopt;
    }
    // These fields are qint64 already, so they are passed directly. A rate of 0 is allowed, a file
    // of 0 bytes is not.
    if (!r.integer(root, "bandwidth_bytes_per_second", 0, MAX_BANDWIDTH, c.bandwidth_bytes_per_second) ||
        !r.integer(root, "bandwidth_file_bytes", 1, MAX_BANDWIDTH_FILE_BYTES, c.bandwidth_file_bytes))
        return std::nullopt;

    // toArray gives an empty array when the member is missing or not an array, so those cases fail
    // here together with an empty list. At least one rubric is needed as the default for
    // broadcasts.
    const QJsonArray rubrics = root.value(QLatin1String("rubrics")).toArray();
    if (rubrics.isEmpty() || rubrics.size() > MAX_RUBRICS) {
        r.fail(QStringLiteral("rubrics: 1 to %1 objects with id and name").arg(MAX_RUBRICS));
        return std::nullopt;
    }
    QSet<int> rubric_ids;
    for (const QJsonValue& v : rubrics) {
        RubricConfig rubric;
        // A missing id passes integer and leaves this -1, which the id < 1 test below turns into a
        // refusal.
        qint64 id = -1;
        if (!v.isObject() || !r.integer(v.toObject(), "id", 1, 1 << 30, id) ||
            !r.text(v.toObject(), "name", true, rubric.name) || id < 1) {
            // Replaces the narrower reason that integer or text may have set.
            r.fail(QStringLiteral("rubrics: each an object with a positive id and a name"));
            return std::nullopt;
        }
        rubric.id = int(id);
        if (rubric_ids.contains(rubric.id)) {
            r.fail(QStringLiteral("rubrics: id %1 twice").arg(rubric.id));
            return std::nullopt;
        }
        rubric_ids.insert(rubric.id);
        c.rubrics.append(rubric);
    }

    // Unlike rubrics, a missing users member is accepted and means no users.
    const QJsonArray users = root.value(QLatin1String("users")).toArray();
    if (users.size() > MAX_USERS) {
        r.fail(QStringLiteral("users: at most %1").arg(MAX_USERS));
        return std::nullopt;
    }
    QSet<QString> logins, social;
    for (const QJsonValue& v : users) {
        if (!v.isObject()) {
            r.fail(QStringLiteral("users: each an object"));
            return std::nullopt;
        }
        const QJsonObject o = v.toObject();
        UserConfig u;
        if (!r.text(o, "login", true, u.login) || !r.text(o, "password", true, u.password) ||
            !r.text(o, "nick", true, u.nick) || !r.text(o, "vk_user_id", false, u.vk_user_id) ||
            !r.text(o, "vk_token", false, u.vk_token) || !r.text(o, "fb_token", false, u.fb_token))
            return std::nullopt;
        // Compared case-folded because Config::user searches that way: with both 'Demo' and 'demo'
        // in the list, the second could never be found.
        if (logins.contains(u.login.toCaseFolded())) {
            r.fail(QStringLiteral("users: login '%1' twice").arg(u.login));
            return std::nullopt;
        }
        logins.insert(u.login.toCaseFolded());
        if (!u.vk_token.isEmpty() && u.vk_user_id.isEmpty()) {
            r.fail(QStringLiteral("users: vk_token without vk_user_id"));
            return std::nullopt;
        }
        // The prefixes keep the three kinds apart, so one member's VK id may equal another's token
        // without clashing.
        for (const QString& key : {QStringLiteral("vk:") + u.vk_user_id, QStringLiteral("vkt:") + u.vk_token,
                                   QStringLiteral("fbt:") + u.fb_token}) {
            // A member without such an account yields just the prefix; without this skip, the
            // second user lacking an fb_token would be refused as a duplicate of "fbt:".
            if (key.endsWith(QLatin1Char(':')))
                continue;
            if (social.contains(key)) {
                r.fail(QStringLiteral("users: a VK id or social token given twice"));
                return std::nullopt;
            }
            social.insert(key);
        }
        const QJsonValue b = o.value(QLatin1String("broadcast"));
        // Without a broadcast member u.broadcast stays empty, and the Broadcasts constructor
        // creates nothing for the user.
        if (!b.isUndefined()) {
            BroadcastConfig bc;
            // Set before reading so that it holds when title is missing; an empty title in the
            // file still replaces it.
            bc.title = QStringLiteral("Трансляция с телефона");
            qint64 rubric_id = 0, visible = 0, state = 3;
            if (!b.isObject() || !r.text(b.toObject(), "title", false, bc.title) ||
                !r.text(b.toObject(), "description", false, bc.description) ||
                !r.integer(b.toObject(), "rubric_id", 0, 1 << 30, rubric_id) ||
                !r.integer(b.toObject(), "visible", 0, 1, visible) ||
                !r.integer(b.toObject(), "state", 2, 5, state))
                return std::nullopt;
            // The whole rubric list is known by now, so a wrong id stops the load here instead of
            // giving a broadcast whose rubric has no name.
            if (rubric_id != 0 && !rubric_ids.contains(int(rubric_id))) {
                r.fail(QStringLiteral("users: broadcast of '%1' names no rubric of the list").arg(u.login));
                return std::nullopt;
            }
            bc.rubric_id = int(rubric_id);
            bc.visible = int(visible);
            bc.state = int(state);
            u.broadcast = bc;
        }
        c.users.append(u);
    }
    return c;
}

// Bypasses from_json, so values put here must keep its rules by hand. demo has a VK account and a
// broadcast, while newbie has only a Facebook token and no broadcast, which gives both starting
// states.
Config Config::for_tests() {
    Config c;
    c.dev_pass = QStringLiteral("0123456789abcdef0123456789abcdef");
    c.rubrics = {{11, QStringLiteral("Общение")},
                 {12, QStringLiteral("Музыка")},
                 {15, QStringLiteral("Путешествия")},
                 {17, QStringLiteral("Спорт")},
                 {23, QStringLiteral("Игры")}};
    UserConfig demo;
    demo.login = QStringLiteral("demo");
    demo.password = QStringLiteral("demo12345");
    demo.nick = QStringLiteral("Демо");
    demo.vk_user_id = QStringLiteral("100001");
    demo.vk_token = QStringLiteral("local-vk-token-demo");
    // Rubric 15, visible 0 and state 3, so BroadcastPages::list shows it.
    demo.broadcast =
        BroadcastConfig{QStringLiteral("Вечер у реки"), QStringLiteral("Смотрим закат"), 15, 0, 3};
    UserConfig newbie;
    newbie.login = QStringLiteral("newbie");
    newbie.password = QStringLiteral("newbie12345");
    newbie.nick = QStringLiteral("Новичок");
    newbie.fb_token = QStringLiteral("local-fb-token-newbie");
    c.users = {demo, newbie};
    return c;
}

// Returns a pointer into users, valid until that list is changed or the Config goes away, or null
// for an unknown login.
const UserConfig* Config::user(const QString& login) const {
    const QString folded = login.toCaseFolded();
    for (const UserConfig& u : users) {
        if (u.login.toCaseFolded() == folded)
            return &u;
    }
    return nullptr;
}

// An id of 0 finds nothing in a configuration from from_json, which takes ids from 1 up.
const RubricConfig* Config::rubric(int id) const {
    for (const RubricConfig& r : rubrics) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

} // namespace devsite
