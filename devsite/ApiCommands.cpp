/*
 * Answers the site's API methods: a method name and its JSON parameters go in, and an envelope
 * with either a result or an error comes out. Each call is authenticated first, which yields a
 * Caller; the handlers read from its sid and login whether the call came with the trust key, an
 * open session or a logged-in one. Accounts holds the sessions and Broadcasts the broadcasts, so a
 * login made in one call takes effect in later calls with the same sid. Changes to a broadcast's
 * details are checked in full by check_details before apply_details writes them.
 */
#include "ApiCommands.h"

#include "DetailsRules.h"

#include <QJsonArray>
#include <algorithm>

namespace devsite {

namespace {

// A missing parameter and one that is not a string both read as "": the number 5 gives "", not
// "5".
QString text_param(const QJsonObject& params, const char* key) {
    return params.value(QLatin1String(key)).toString();
}

// Joins every refusal into one message, so the caller learns of all the bad fields at once.
SiteError refused(const QStringList& refusals) {
    return {SiteError::VALIDATION, refusals.join(QStringLiteral("; "))};
}

} // namespace

// The host is a function, called again for each broadcast written to a reply, so a reply carries
// the value current at that time.
ApiCommands::ApiCommands(const Config& config, Accounts& accounts, Broadcasts& broadcasts,
                         std::function<QString()> host)
    : _config(config), _accounts(accounts), _broadcasts(broadcasts), _host(std::move(host)) {}

QJsonObject ApiCommands::result_envelope(const QJsonValue& result) {
    return {{QStringLiteral("result"), result}, {QStringLiteral("id"), QJsonValue::Null}};
}

QJsonObject ApiCommands::error_envelope(const SiteError& error) {
    return {{QStringLiteral("error"), error.to_json()}, {QStringLiteral("id"), QJsonValue::Null}};
}

// Fills error only when it returns nothing; answer depends on that to build its refusal.
std::optional<ApiCommands::Caller> ApiCommands::authenticate(const QJsonObject& params,
                                                             SiteError* error) const {
    // A session id, when there is one, decides; a request never needs both.
    if (params.contains(QLatin1String("sid"))) {
        // Presence of the key counts, not its value: an empty or non-string sid fails has_session
        // and is refused as expired, even if a valid trustKey stands beside it.
        const QString sid = text_param(params, "sid");
        if (!_accounts.has_session(sid)) {
            *error = SiteError::of(SiteError::SESSION_EXPIRED);
            return std::nullopt;
        }
        // The login is "" until the session is bound, and handlers that need a member test for
        // that.
        return Caller{sid, _accounts.session_user(sid)};
    }
    if (!_accounts.trust_key_valid(text_param(params, "trustKey"))) {
        *error = SiteError::of(SiteError::WRONG_TRUST_KEY);
        return std::nullopt;
    }
    // An empty sid marks a call made with the trust key. Such a caller has no login either, so it
    // cannot create, change or delete broadcasts.
    return Caller{};
}

// Authentication comes before the method name is looked at, so an unknown method with a bad key
// gets the key's error rather than UNKNOWN_METHOD. Names are matched exactly, letter case
// included.
QJsonObject ApiCommands::answer(const QString& method, const QJsonObject& params) {
    SiteError error;
    const std::optional<Caller> caller = authenticate(params, &error);
    if (!caller)
        return error_envelope(error);

    if (method == QLatin1String("orbel.test.preved"))
        return result_envelope(QJsonObject{{QStringLiteral("message"), text_param(params, "message")}});
    if (method == QLatin1String("orbel.broadcast.rubric.list")) {
        QJsonArray rubrics;
        for (const RubricConfig& r : _config.rubrics)
            rubrics.append(QJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("name"), r.name}});
        return result_envelope(QJsonObject{{QStringLiteral("rubrics"), rubrics}});
    }
    if (method == QLatin1String("orbel.auth.get.sid"))
        return get_sid(*caller);
    if (method == QLatin1String("orbel.auth.auth.user"))
        return auth_user(*caller, params);
    if (method == QLatin1String("orbel.auth.social.user"))
        return auth_social_user(*caller, params);
    if (method == QLatin1String("orbel.broadcast.list.by.user"))
        return list_by_user(*caller, params);
    if (method == QLatin1String("orbel.broadcast.get.details"))
        return get_details(params);
    if (method == QLatin1String("orbel.broadcast.create"))
        return create(*caller, params);
    if (method == QLatin1String("orbel.broadcast.change.details"))
        return change_details(*caller, params);
    if (method == QLatin1String("orbel.broadcast.delete"))
        return remove(*caller, params);
    if (method == QLatin1String("orbel.user.ignore"))
        return ignore(*caller, params);
    return error_envelope(SiteError::of(SiteError::UNKNOWN_METHOD));
}

// The way from the trust key to a session: only a caller without a sid gets one, and the new
// session belongs to nobody until log_in binds it.
QJsonObject ApiCommands::get_sid(const Caller& caller) {
    if (!caller.sid.isEmpty())
        return error_envelope(SiteError::of(SiteError::SESSION_STARTED));
    return result_envelope(QJsonObject{{QStringLiteral("sid"), _accounts.open_session()}});
}

// The common end of both logins, reached only after the password or social token has been
// accepted; it checks nothing itself.
QJsonObject ApiCommands::log_in(const Caller& caller, const UserConfig& user, bool auth_ticket) {
    // A call with the trust key only checks who the member is; a session is bound.
    if (!caller.sid.isEmpty())
        _accounts.bind(caller.sid, user.login);
    QJsonObject result{{QStringLiteral("user"), _broadcasts.user_json(user.login)}};
    if (auth_ticket)
        result.insert(QStringLiteral("authTicket"), Accounts::random_hex(16));
    return result_envelope(result);
}

// The password parameter carries the MD5 digest in hex, not the password. A session already bound
// to a member is refused, so it cannot switch to another one.
QJsonObject ApiCommands::auth_user(const Caller& caller, const QJsonObject& params) {
    if (!caller.login.isEmpty())
        return error_envelope(SiteError::of(SiteError::AUTHORIZED));
    const UserConfig* user = _accounts.user(text_param(params, "login"));
    if (!user)
        return error_envelope(SiteError::of(SiteError::NO_USER));
    if (!_accounts.password_matches(*user, text_param(params, "password")))
        return error_envelope(SiteError::of(SiteError::AUTH_USER_ERROR));
    // Only a JSON true asks for a ticket; 1 or "true" reads as false.
    return log_in(caller, *user, params.value(QLatin1String("genAuthTicket")).toBool());
}

QJsonObject ApiCommands::auth_social_user(const Caller& caller, const QJsonObject& params) {
    if (!caller.login.isEmpty())
        return error_envelope(SiteError::of(SiteError::AUTHORIZED));
    const QString network = text_param(params, "socialNetworkName");
    const QString token = text_param(params, "accessToken");
    if (network != QLatin1String("vk") && network != QLatin1String("fb"))
        return error_envelope(SiteError::of(SiteError::BAD_REQUEST));
    // The id may come as a number or as text: 12345 and "12345" both become "12345", the form
    // compared with the configured ids.
    const QJsonValue user_id = params.value(QLatin1String("userId"));
    const QString vk_user_id =
        user_id.isDouble() ? QString::number(qint64(user_id.toDouble())) : user_id.toString();
    // social_user returns null for an unlinked id and for a wrong token alike. Looking for the
    // link first lets the former answer NO_USER and the latter MUST_AUTH. An empty id never counts
    // as linked. For "fb" the userId plays no part.
    if (network == QLatin1String("vk")) {
        bool linked = false;
        for (const UserConfig& u : _config.users)
            linked = linked || (!u.vk_user_id.isEmpty() && u.vk_user_id == vk_user_id);
        if (!linked)
            return error_envelope(SiteError::of(SiteError::NO_USER));
    }
    const UserConfig* user = _accounts.social_user(network, vk_user_id, token);
    if (!user)
        return error_envelope(SiteError::of(SiteError::MUST_AUTH));
    return log_in(caller, *user, false);
}

// A login parameter wins over the caller's own, so a trust-key call can list a named member's
// broadcast; with neither, the answer is MUST_AUTH.
QJsonObject ApiCommands::list_by_user(const Caller& caller, const QJsonObject& params) {
    QString login = text_param(params, "login");
    if (login.isEmpty())
        login = caller.login;
    if (login.isEmpty())
        return error_envelope(SiteError::of(SiteError::MUST_AUTH));
    const UserConfig* user = _accounts.user(login);
    if (!user)
        return error_envelope(SiteError::of(SiteError::NO_USER));
    // An absent parameter takes its default, 0 here and 10 for maxCount, while one that is present
    // but not a whole number stays unset and is refused below.
    const auto from = params.contains(QLatin1String("from"))
                          ? DetailsRules::whole_number(params.value(QLatin1String("from")))
                          : std::optional<qint64>(0);
    const auto count = params.contains(QLatin1String("maxCount"))
                           ? DetailsRules::whole_number(params.value(QLatin1String("maxCount")))
                           : std::optional<qint64>(10);
    if (!from || !count || *from < 0 || *count < 0)
        return error_envelope(SiteError::of(SiteError::BAD_REQUEST));
    QJsonArray list;
    const Broadcast* b = _broadcasts.of_user(user->login);
    // A member has at most one broadcast, so paging comes down to this test: from=0 with
    // maxCount=1 shows it, while from=1 or maxCount=0 gives an empty list.
    if (b && *from == 0 && *count > 0)
        list.append(_broadcasts.to_json(*b, _host()));
    QJsonObject result{{QStringLiteral("broadcasts"), list}};
    // The total ignores the page: from=1 can return no broadcasts and still a total of 1.
    if (params.value(QLatin1String("fetchTotal")).toBool())
        result.insert(QStringLiteral("total"), b ? 1 : 0);
    return result_envelope(result);
}

// Needs no login. Ids that are not whole numbers or match no broadcast are skipped without an
// error, so the list may be shorter than the request; an id given twice is looked up and listed
// twice.
QJsonObject ApiCommands::get_details(const QJsonObject& params) {
    const QJsonValue ids = params.value(QLatin1String("broadcastIds"));
    if (!ids.isArray() || ids.toArray().size() > MAX_LIST_COUNT)
        return error_envelope(SiteError::of(SiteError::BAD_REQUEST));
    QJsonArray list;
    for (const QJsonValue& v : ids.toArray()) {
        const auto id = DetailsRules::whole_number(v);
        // Clamped before narrowing to int, because 4294967297 would otherwise wrap to 1 and fetch
        // a different broadcast; here it becomes 1073741824.
        if (const Broadcast* b = id ? _broadcasts.by_id(int(std::clamp<qint64>(*id, 0, 1 << 30))) : nullptr)
            list.append(_broadcasts.to_json(*b, _host()));
    }
    return result_envelope(QJsonObject{{QStringLiteral("broadcasts"), list}});
}

// Changes nothing, so callers run it before they create or modify a broadcast. The rubric is
// tested first because it has an error code of its own; the other refusals share the validation
// error. An absent rubric is accepted.
std::optional<SiteError> ApiCommands::check_details(const QJsonObject& params) const {
    const DetailsRules::Details details = DetailsRules::read(params);
    if (details.rubric_id && (*details.rubric_id < 0 || !_config.rubric(*details.rubric_id)))
        return SiteError::of(SiteError::RUBRIC_NOT_EXISTS);
    const QStringList refusals = DetailsRules::refusals(details);
    if (!refusals.isEmpty())
        return refused(refusals);
    return std::nullopt;
}

// Writes only the fields that are given, leaving the rest as they were. It refuses nothing, so
// check_details must have accepted the same params first.
void ApiCommands::apply_details(Broadcast& b, const QJsonObject& params) const {
    const DetailsRules::Details details = DetailsRules::read(params);
    if (details.title)
        b.title = *details.title;
    if (details.description)
        b.description = *details.description;
    if (details.visible)
        b.visible = *details.visible;
    if (details.rubric_id)
        b.rubric_id = *details.rubric_id;
    // Out-of-range values are fitted here instead of refused: 12 becomes 9 and -1 becomes 0. For
    // deletable below, any whole number but 0 becomes 1.
    if (const auto access = DetailsRules::whole_number(params.value(QLatin1String("commentsAccess"))))
        b.comments_access = int(std::clamp<qint64>(*access, 0, 9));
    if (const auto deletable = DetailsRules::whole_number(params.value(QLatin1String("deletable"))))
        b.deletable = *deletable ? 1 : 0;
}

QJsonObject ApiCommands::create(const Caller& caller, const QJsonObject& params) {
    if (caller.login.isEmpty())
        return error_envelope(SiteError::of(SiteError::MUST_AUTH));
    // Keeps the rule of one broadcast per member, on which list_by_user and remove rely.
    if (_broadcasts.of_user(caller.login))
        return error_envelope(SiteError::of(SiteError::USER_CANT_CREATE_BROADCAST));
    // Has to come before the creation, or a refused request would leave an empty broadcast behind
    // that blocks the member's next attempt.
    if (const auto error = check_details(params))
        return error_envelope(*error);
    // Held by reference, so that apply_details fills in the stored broadcast and not a copy.
    Broadcast& b = _broadcasts.create(caller.login);
    apply_details(b, params);
    return result_envelope(QJsonObject{{QStringLiteral("broadcast"), _broadcasts.to_json(b, _host())}});
}

QJsonObject ApiCommands::change_details(const Caller& caller, const QJsonObject& params) {
    if (caller.login.isEmpty())
        return error_envelope(SiteError::of(SiteError::MUST_AUTH));
    const auto id = DetailsRules::whole_number(params.value(QLatin1String("broadcastId")));
    // The range is tested before narrowing to int, so 4294967297 counts as not existing instead of
    // wrapping to broadcast 1.
    Broadcast* b = id && *id > 0 && *id <= (1 << 30) ? _broadcasts.by_id(int(*id)) : nullptr;
    if (!b)
        return error_envelope(SiteError::of(SiteError::BROADCAST_NOT_EXISTS));
    // Owners are compared without regard to letter case: "Anna" may edit what belongs to "anna".
    if (b->owner.toCaseFolded() != caller.login.toCaseFolded())
        return error_envelope(SiteError::of(SiteError::CANT_EDIT_OTHERS_BROADCAST));
    // All or nothing: a refused change leaves every field as it was.
    if (const auto error = check_details(params))
        return error_envelope(*error);
    apply_details(*b, params);
    return result_envelope(QJsonObject{{QStringLiteral("broadcast"), _broadcasts.to_json(*b, _host())}});
}

QJsonObject ApiCommands::remove(const Caller& caller, const QJsonObject& params) {
    if (caller.login.isEmpty())
        return error_envelope(SiteError::of(SiteError::MUST_AUTH));
    const auto id = DetailsRules::whole_number(params.value(QLatin1String("broadcastId")));
    const Broadcast* b = id && *id > 0 && *id <= (1 << 30) ? _broadcasts.by_id(int(*id)) : nullptr;
    if (!b)
        return error_envelope(SiteError::of(SiteError::BROADCAST_NOT_EXISTS));
    if (b->owner.toCaseFolded() != caller.login.toCaseFolded())
        return error_envelope(SiteError::of(SiteError::CANT_EDIT_OTHERS_BROADCAST));
    // Removal goes by owner rather than id, which is enough because create allows a member only
    // one broadcast.
    _broadcasts.remove(b->owner);
    return result_envelope(true);
}

QJsonObject ApiCommands::ignore(const Caller& caller, const QJsonObject& params) {
    if (caller.login.isEmpty())
        return error_envelope(SiteError::of(SiteError::MUST_AUTH));
    const QString user = text_param(params, "user");
    if (user.isEmpty())
        return error_envelope(SiteError::of(SiteError::BAD_REQUEST));
    // Makes room before appending, so the list stays within its limit and the oldest entry goes
    // first.
    if (_ignored.size() >= MAX_IGNORED)
        _ignored.removeFirst();
    // Each entry is the name, a bar and the text; without a text, "bob" is kept as "bob|".
    _ignored.append(user + QLatin1Char('|') + text_param(params, "text"));
    return result_envelope(true);
}

} // namespace devsite
