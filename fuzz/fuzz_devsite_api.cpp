// Request bodies of the stand-in site, from the connection's bytes to the
// command that answers them: the transport guard, the API envelope, the form
// fields and every command and endpoint with whatever params they carry.
#include "devsite/Accounts.h"
#include "devsite/ApiCommands.h"
#include "devsite/BroadcastPages.h"
#include "devsite/Broadcasts.h"
#include "devsite/Config.h"
#include "devsite/DetailsRules.h"
#include "devsite/RequestBody.h"
#include "devsite/RequestLimiter.h"

#include <QByteArray>
#include <QUrlQuery>
#include <cstddef>
#include <cstdint>

namespace {

struct World {
    devsite::Config config = devsite::Config::for_tests();
    devsite::Accounts accounts{config};
    devsite::Broadcasts broadcasts{config};
    devsite::ApiCommands commands{config, accounts, broadcasts,
                                  [] { return QStringLiteral("127.0.0.1:8380"); }};
    devsite::BroadcastPages pages{config, accounts, broadcasts,
                                  [] { return QStringLiteral("127.0.0.1:8380"); },
                                  [] { return quint16(1935); }};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    devsite::RequestLimiter whole;
    whole.feed(bytes);
    // The same stream cut into pieces of a length the first byte chooses.
    devsite::RequestLimiter pieces;
    const qsizetype step = bytes.isEmpty() ? 1 : 1 + uchar(bytes[0]) % 64;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        pieces.feed(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at)));

    if (const auto call = devsite::RequestBody::parse_api_call(bytes)) {
        devsite::DetailsRules::refusals(devsite::DetailsRules::read(call->params));
        QJsonObject params = call->params;
        // Let some calls past the trust key, so that the commands themselves are reached.
        if (!bytes.isEmpty() && (uchar(bytes[0]) & 1))
            params.insert(QStringLiteral("trustKey"),
                          devsite::Accounts::trust_key(world.config.dev_id, world.config.dev_pass,
                                                       QDateTime::currentDateTimeUtc().date()));
        world.commands.answer(call->method, params);
    }
    if (const auto fields = devsite::RequestBody::parse_form(bytes)) {
        world.pages.view_url(*fields);
        QUrlQuery query;
        query.setQueryItems(*fields);
        world.pages.list(query);
    }
    devsite::Config::from_json(bytes, nullptr);
    return 0;
}
