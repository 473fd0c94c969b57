// Site replies fed to every record's parser, the way the requests hand them
// over: the result and error members of an envelope, and the bare reply of
// the endpoints without one. A rejection is an argument error; anything else
// escaping is a fault.
#include "entitylib/OrbelError.h"
#include "entitylib/RequestTransport.h"
#include "entitylib/auth/OrbelSid.h"
#include "entitylib/auth/OrbelUser.h"
#include "entitylib/broadcast/BroadcastViewUrlResponse.h"
#include "entitylib/broadcast/OrbelBroadcast.h"
#include "entitylib/broadcast/OrbelBroadcastList.h"
#include "entitylib/broadcast/OrbelBroadcastRubricList.h"
#include "entitylib/common/FrameActive.h"

#include "platform/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Maker = std::function<std::shared_ptr<entitylib::OrbelEntity>()>;

// Wraps a record type in a factory, so that one table can hold every type and each parse below
// starts from a fresh record, with nothing left over from the call before.
template <class T> Maker maker() {
    return [] { return std::make_shared<T>(); };
}

// Swallows std::invalid_argument and what derives from it; any other exception leaves the entry
// point and ends the run as a failure.
template <class Fn> void rejected_or_done(Fn fn) {
    try {
        fn();
    } catch (const std::invalid_argument&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Maker> makers{
        maker<entitylib::auth::OrbelSid>(),
        maker<entitylib::auth::OrbelUser>(),
        maker<entitylib::broadcast::OrbelBroadcastRubric>(),
        maker<entitylib::broadcast::OrbelBroadcastRubricList>(),
        maker<entitylib::broadcast::OrbelBroadcast>(),
        maker<entitylib::broadcast::OrbelBroadcastList>(),
        maker<entitylib::broadcast::BroadcastViewUrlResponse>(),
        maker<entitylib::common::FrameActive>(),
    };
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonValue reply = platform::Json::parse(bytes, entitylib::RequestTransport::MAX_REPLY_BYTES);
    // A reply that is not an object gives an empty envelope here, so the parsers then receive an
    // undefined value for both members, which they must also cope with.
    const QJsonObject envelope = reply.toObject();
    for (const Maker& make : makers) {
        // Each call has its own guard, so a rejection in one does not keep the following ones from
        // running.
        rejected_or_done([&] { make()->parse_result(envelope.value(QStringLiteral("result"))); });
        rejected_or_done([&] { make()->parse_result(reply); });
        rejected_or_done([&] { make()->construct(reply); });
        rejected_or_done([&] {
            const entitylib::OrbelErrorPtr error =
                make()->parse_error(envelope.value(QStringLiteral("error")));
            // The code comes from the input, so the message lookup is also tried with codes that
            // no site would send.
            entitylib::OrbelError::get_error_message(error->code());
        });
        rejected_or_done([&] { make()->parse_error(reply); });
    }
    return 0;
}
