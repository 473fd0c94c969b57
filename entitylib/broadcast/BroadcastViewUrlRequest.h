#pragma once

#include "entitylib/IOrbelResultParser.h"
#include "entitylib/OrbelEntity.h"
#include "entitylib/OrbelError.h"
#include "entitylib/RequestTransport.h"

#include "kit/defer/DeferredObject.h"

#include <QString>
#include <memory>
#include <optional>

namespace entitylib::broadcast {

// The form POST to the broadcast address endpoint. Its reply has no error
// envelope: it resolves with the record, or with OrbelError::TIMEOUT. Create
// it with std::make_shared; it keeps itself alive while it runs.
class BroadcastViewUrlRequest : public kit::DeferredObject {
public:
    static constexpr int DEFAULT_TIMEOUT = 30000; // ms

    BroadcastViewUrlRequest(const QString& ticket, const QString& sid,
                            const std::optional<QString>& webcam_name = std::nullopt,
                            int timeout_ms = DEFAULT_TIMEOUT);
    ~BroadcastViewUrlRequest() override;

    // Runs once: later calls do nothing.
    void run(std::shared_ptr<IOrbelResultParser> parser);

    const platform::HttpRequest& http_request() const { return _transport.http_request(); }
    const OrbelEntityPtr& result() const { return _result; }
    const OrbelErrorPtr& error() const { return _error; }

    QString toString() const override;

private:
    void read_reply(const QByteArray& body);
    void finish(const QVariant& success, const QVariant& error);
    void fail();

    RequestTransport _transport;
    std::shared_ptr<IOrbelResultParser> _parser;
    OrbelEntityPtr _result;
    OrbelErrorPtr _error;
    bool _ran = false;
    kit::DeferredPtr _self; // set while running
};

using BroadcastViewUrlRequestPtr = std::shared_ptr<BroadcastViewUrlRequest>;

} // namespace entitylib::broadcast
