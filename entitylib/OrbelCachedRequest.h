#pragma once

#include "OrbelRequest.h"

namespace entitylib {

// A GET of a public listing: the parameters travel in the query, and the reply
// is the record itself, or a bare {"code":..,"message":..} on failure. The
// method name is kept for the record only and not sent. Nothing is cached.
class OrbelCachedRequest : public OrbelRequest {
public:
    OrbelCachedRequest(const QString& url, const QString& method, const QJsonObject& params,
                       int timeout_ms = DEFAULT_TIMEOUT);

    QString toString() const override;

protected:
    void read_reply(const QByteArray& body) override;
};

using OrbelCachedRequestPtr = std::shared_ptr<OrbelCachedRequest>;

} // namespace entitylib
