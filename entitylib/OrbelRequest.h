#pragma once

#include "IOrbelResultParser.h"
#include "OrbelEntity.h"
#include "OrbelError.h"
#include "RequestTransport.h"

#include "kit/defer/DeferredObject.h"

#include <QJsonObject>
#include <QString>
#include <memory>

namespace entitylib {

// One call of the site's JSON API. Resolves once: with the record the parser
// filled, with the site's error, or with OrbelError::TIMEOUT when there was no
// usable reply. Create it with std::make_shared: while it runs it keeps itself
// alive, so a caller may keep only the callbacks it attached.
class OrbelRequest : public kit::DeferredObject {
public:
    static constexpr int DEFAULT_TIMEOUT = 10000; // ms

    // Builds the HTTP request now, with the session id or the day's trust key
    // added to params; nothing is sent.
    OrbelRequest(const QString& method, QJsonObject params, int timeout_ms = DEFAULT_TIMEOUT);
    ~OrbelRequest() override;

    // Sends the request; the parser is a fresh record of the kind expected.
    // A request runs once: later calls do nothing.
    void run(std::shared_ptr<IOrbelResultParser> parser);
    // A JSON API request with the creators' time-out, already running.
    static std::shared_ptr<OrbelRequest> start(const QString& method, const QJsonObject& params,
                                               std::shared_ptr<IOrbelResultParser> record);

    const QString& method() const { return _method; }
    const platform::HttpRequest& http_request() const { return _transport.http_request(); }
    // What the request resolved with; both none before.
    const OrbelEntityPtr& result() const { return _result; }
    const OrbelErrorPtr& error() const { return _error; }

    QString toString() const override;

protected:
    // For requests that differ only in transport and in reading the reply.
    OrbelRequest(const QString& method, platform::HttpRequest http, int timeout_ms);

    // Reads the reply body and resolves through succeed() or fail().
    virtual void read_reply(const QByteArray& body);

    IOrbelResultParser* parser() const { return _parser.get(); }
    // A null record counts as rejected.
    void succeed(OrbelEntityPtr record);
    void fail(OrbelErrorPtr error);

private:
    void finish(const QVariant& success, const QVariant& error);

    QString _method;
    RequestTransport _transport;
    std::shared_ptr<IOrbelResultParser> _parser;
    OrbelEntityPtr _result;
    OrbelErrorPtr _error;
    bool _ran = false;
    kit::DeferredPtr _self; // set while running
};

using OrbelRequestPtr = std::shared_ptr<OrbelRequest>;

} // namespace entitylib
