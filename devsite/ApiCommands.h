/*
 * Declares the class that takes an API method name with its JSON parameters and gives back a JSON
 * reply, with separate envelopes for results and errors. Most of the private commands receive the
 * caller's session as a Caller, while settings, accounts and broadcasts live in objects owned
 * elsewhere. Those are held by reference, so they must outlive this object.
 */
#pragma once

#include "Accounts.h"
#include "Broadcasts.h"
#include "Config.h"
#include "SiteError.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace devsite {

// The commands of the site's JSON API: one call in, the reply envelope out.
class ApiCommands {
public:
    static constexpr qsizetype MAX_IGNORED = 10000;
    // BroadcastPages::list caps its maxCount with this value too, so a change here also alters the
    // public list.
    static constexpr int MAX_LIST_COUNT = 100;

    ApiCommands(const Config& config, Accounts& accounts, Broadcasts& broadcasts,
                std::function<QString()> host);

    QJsonObject answer(const QString& method, const QJsonObject& params);
    // The reference points at the member itself, so it shows later changes and is valid only as
    // long as this object lives.
    const QStringList& ignored() const { return _ignored; }

    static QJsonObject result_envelope(const QJsonValue& result);
    static QJsonObject error_envelope(const SiteError& error);

private:
    struct Caller {
        QString sid;   // empty when the call carried the trust key
        QString login; // the member the session is logged in as, if any
    };

    std::optional<Caller> authenticate(const QJsonObject& params, SiteError* error) const;
    std::optional<SiteError> check_details(const QJsonObject& params) const;
    // const covers this object only: b is a plain reference, so the broadcast can still be changed
    // through it.
    void apply_details(Broadcast& b, const QJsonObject& params) const;

    QJsonObject get_sid(const Caller& caller);
    QJsonObject auth_user(const Caller& caller, const QJsonObject& params);
    QJsonObject auth_social_user(const Caller& caller, const QJsonObject& params);
    QJsonObject log_in(const Caller& caller, const UserConfig& user, bool auth_ticket);
    QJsonObject list_by_user(const Caller& caller, const QJsonObject& params);
    QJsonObject create(const Caller& caller, const QJsonObject& params);
    QJsonObject change_details(const Caller& caller, const QJsonObject& params);
    QJsonObject get_details(const QJsonObject& params);
    QJsonObject remove(const Caller& caller, const QJsonObject& params);
    QJsonObject ignore(const Caller& caller, const QJsonObject& params);

    const Config& _config;
    Accounts& _accounts;
    Broadcasts& _broadcasts;
    std::function<QString()> _host;
    QStringList _ignored;
};

} // namespace devsite
