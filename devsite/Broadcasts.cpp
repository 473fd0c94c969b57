/*
 * Keeps the site's broadcasts in memory in a map keyed by id and renders them as JSON. The
 * constructor fills the map from the configured users through create; lookups by login or ticket
 * scan it. The pointers and references handed out point into the map, so they stay valid until
 * that broadcast is removed.
 */
#include "Broadcasts.h"

#include "Accounts.h"

namespace devsite {

Broadcasts::Broadcasts(const Config& config) : _config(config) {
    for (const UserConfig& u : config.users) {
        if (!u.broadcast)
            continue;
        // create fills in the defaults first and returns the stored entry, so these assignments
        // change the map itself. A configured rubric_id of 0 leaves the default, the first rubric.
        Broadcast& b = create(u.login);
        b.title = u.broadcast->title;
        b.description = u.broadcast->description;
        if (u.broadcast->rubric_id != 0)
            b.rubric_id = u.broadcast->rubric_id;
        b.visible = u.broadcast->visible;
        b.state = u.broadcast->state;
    }
}

Broadcast* Broadcasts::of_user(const QString& login) {
    // The const overload does the search; the cast only gives back the write access this non-const
    // object already had.
    return const_cast<Broadcast*>(std::as_const(*this).of_user(login));
}

const Broadcast* Broadcasts::of_user(const QString& login) const {
    const QString folded = login.toCaseFolded();
    for (const auto& [id, b] : _by_id) {
        if (b.owner.toCaseFolded() == folded)
            return &b;
    }
    return nullptr;
}

Broadcast* Broadcasts::by_id(int id) {
    const auto it = _by_id.find(id);
    return it == _by_id.end() ? nullptr : &it->second;
}

Broadcast* Broadcasts::by_ticket(const QString& view_ticket) {
    // Ends here so that a request without a ticket finds no broadcast.
    if (view_ticket.isEmpty())
        return nullptr;
    for (auto& [id, b] : _by_id) {
        if (Accounts::same_secret(b.view_ticket, view_ticket))
            return &b;
    }
    return nullptr;
}

QList<const Broadcast*> Broadcasts::all() const {
    QList<const Broadcast*> out;
    for (const auto& [id, b] : _by_id)
        out.append(&b);
    return out;
}

// Does not look for an earlier broadcast of the same owner: the caller has to keep to one per
// member, as of_user returns just the first match by id.
Broadcast& Broadcasts::create(const QString& owner) {
    Broadcast b;
    // Ids count up from FIRST_ID and are not reused after a removal: the first is 7001, the next
    // 7002, even if 7001 is gone.
    b.id = _next_id++;
    b.owner = owner;
    b.title = QStringLiteral("Трансляция с телефона");
    // Config::from_json refuses an empty rubric list, so 0 arises only for a Config built
    // otherwise.
    b.rubric_id = _config.rubrics.isEmpty() ? 0 : _config.rubrics.first().id;
    b.view_ticket = Accounts::random_hex(16);
    // Unguessable: whoever knows the name can publish under it.
    b.stream_name = QStringLiteral("stream%1_%2").arg(b.id).arg(Accounts::random_hex(8));
    return _by_id.emplace(b.id, b).first->second;
}

bool Broadcasts::remove(const QString& login) {
    const Broadcast* b = of_user(login);
    if (!b)
        return false;
    // Pointers to this broadcast held elsewhere dangle from here on.
    _by_id.erase(b->id);
    return true;
}

QJsonObject Broadcasts::user_json(const QString& login) const {
    // A login without a configured user still gets a record, with the login as its nick.
    const UserConfig* u = _config.user(login);
    return {{QStringLiteral("login"), u ? u->login : login},
            {QStringLiteral("nick"), u ? u->nick : login},
            {QStringLiteral("isGuest"), false},
            {QStringLiteral("avatar"), QString()}};
}

QJsonObject Broadcasts::to_json(const Broadcast& b, const QString& host) const {
    const RubricConfig* rubric = _config.rubric(b.rubric_id);
    const QString page = QStringLiteral("http://%1/broadcast/%2/").arg(host).arg(b.id);
    return {
        {QStringLiteral("id"), b.id},
        {QStringLiteral("title"), b.title},
        {QStringLiteral("description"), b.description},
        {QStringLiteral("rubric"), QJsonObject{{QStringLiteral("id"), b.rubric_id},
                                               {QStringLiteral("name"), rubric ? rubric->name : QString()}}},
        {QStringLiteral("url"), page},
        {QStringLiteral("viewCount"), b.view_count},
        {QStringLiteral("frameActive"),
         QJsonObject{{QStringLiteral("url"), page + QStringLiteral("frame.jpg")}, {QStringLiteral("no"), 0}}},
        {QStringLiteral("visible"), b.visible},
        {QStringLiteral("state"), b.state},
        {QStringLiteral("viewTicket"), b.view_ticket},
        {QStringLiteral("user"), user_json(b.owner)},
        {QStringLiteral("hasPassword"), false},
        {QStringLiteral("lengthSeconds"), 0},
        {QStringLiteral("playStatus"), 0},
        {QStringLiteral("commentsAccess"), b.comments_access},
        {QStringLiteral("deletable"), b.deletable},
    };
}

} // namespace devsite
