// The stand-in networks' pages inside the site: their routing, faults and log.
#include "FbPages.h"
#include "RequestBody.h"
#include "Site.h"
#include "VkPages.h"

#include <QHttpServerRequest>
#include <QUrlQuery>

namespace devsite {

// VK is asked for the path first and Facebook only if VK does not know it; the vk flag then picks
// which of the two answers or fails. Until a command is found nothing is logged or sent, so the
// caller can go on with the same logged request.
bool Site::handle_social(const QHttpServerRequest& request, const Exchange& exchange, Request& logged) {
    const QString path = request.url().path();
    QString command = VkPages::command_of(path);
    const bool vk = !command.isEmpty();
    if (!vk)
        command = FbPages::command_of(path);
    if (command.isEmpty())
        return false;

    // The query, then the form body over it; the first of a name in each.
    SocialPages::Fields fields;
    const QUrlQuery query(request.url());
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        if (!fields.contains(name) && fields.size() < RequestBody::MAX_FORM_FIELDS)
            fields.insert(name, value);
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (post) {
        if (const auto form = RequestBody::parse_form(request.body())) {
            // Collected apart from the query so that both rules hold: the first of a name wins
            // within the form, and the form wins over the query. With "a=1&a=2" in the query and
            // "a=3&a=4" in the body, a is "3". A form that does not parse leaves the query's
            // fields alone.
            SocialPages::Fields posted;
            for (const auto& [name, value] : *form)
                if (!posted.contains(name))
                    posted.insert(name, value);
            fields.insert(posted);
        }
    }
    logged.command = command;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        logged.params.insert(it.key(), it.value());
    log(logged);
    deliver(
        command, exchange,
        [this, vk, command, post, fields] {
            return vk ? _vk->answer(command, post, fields) : _fb->answer(command, post, fields);
        },
        [this, vk, command, fields](int code, const QString& message) {
            return vk ? _vk->failure(command, code, message, fields)
                      : _fb->failure(command, code, message, fields);
        });
    return true;
}

QList<SocialPages::Post> Site::social_posts() const {
    return _social_posts;
}

// Null until start() has made the identity; the fingerprint below is likewise empty.
QSslCertificate Site::certificate() const {
    return _tls ? _tls->certificate : QSslCertificate();
}

QByteArray Site::certificate_fingerprint() const {
    return _tls ? _tls->fingerprint() : QByteArray();
}

} // namespace devsite
