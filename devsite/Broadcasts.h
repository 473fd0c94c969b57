#pragma once

#include "Config.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <map>

namespace devsite {

struct Broadcast {
    int id = 0;
    QString owner; // the member's login as configured
    QString title;
    QString description;
    int rubric_id = 0;
    int visible = 0;
    int state = 3;
    int comments_access = 3;
    int deletable = 0;
    int view_count = 0;
    QString view_ticket;
    QString stream_name; // what the owner publishes under; handed to the owner only
};

// The broadcasts of the site, at most one per member.
class Broadcasts {
public:
    static constexpr int FIRST_ID = 7001;

    explicit Broadcasts(const Config& config);

    Broadcast* of_user(const QString& login);
    const Broadcast* of_user(const QString& login) const;
    Broadcast* by_id(int id);
    Broadcast* by_ticket(const QString& view_ticket);
    QList<const Broadcast*> all() const;

    Broadcast& create(const QString& owner); // a fresh id, ticket and stream name, default details
    bool remove(const QString& login);

    // The site's broadcast object; host is "address:port" of the site's pages.
    QJsonObject to_json(const Broadcast& broadcast, const QString& host) const;
    QJsonObject user_json(const QString& login) const;

private:
    const Config& _config;
    std::map<int, Broadcast> _by_id; // node-based: references stay valid
    int _next_id = FIRST_ID;
};

} // namespace devsite
