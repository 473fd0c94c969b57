#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace app {

class OrbelRequest;

// The application's client of the site's JSON API: its address, the
// developer identity, the session id and the daily trust key, and one
// builder per command. Builders return requests that have not been started.
class OrbelApi {
public:
    static QString api();  // "http://" + host + "/api/json/-/"
    static const QString& dev_id();
    static QString dev_pass();

    static const std::optional<QString>& sid() { return _sid; }
    static void set_sid(std::optional<QString> sid) { _sid = std::move(sid); }

    // MD5 (lowercase hex) of dev_id, the UTC date as yyyy-MM-dd and dev_pass; anew on every read.
    static QString trust_key();

    static std::shared_ptr<OrbelRequest> create_sid_request();
    static std::shared_ptr<OrbelRequest> create_login_request(const QString& login, const QString& password);
    static std::shared_ptr<OrbelRequest> create_login_vk_request(const QString& access_token, const QString& user_id);
    static std::shared_ptr<OrbelRequest> create_login_fb_request(const QString& access_token);
    // The user's broadcast: looked up, or with create true made anew.
    static std::shared_ptr<OrbelRequest> create_broadcast_request(const QString& login, bool create = false);
    static std::shared_ptr<OrbelRequest> create_broadcast_edit_request();
    static std::shared_ptr<OrbelRequest> create_ban_request(const QString& user, const QString& text);

    // Sends the liveness check itself; its outcome goes to Main's inet_live.
    static void check_api_live();

private:
    static inline std::optional<QString> _sid;
};

} // namespace app
