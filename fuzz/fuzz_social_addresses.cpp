// The addresses the web view reaches on the networks' redirect pages
// (UrlParams, our Facebook client's reading of the login-success page) and
// the code exchange's JSON reply.
#include "model/vkApiWrappers/UrlParams.h"
#include "model/vkApiWrappers/VkTokenExchange.h"

#include "platform/fb/FbClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString address = QString::fromUtf8(bytes);
    const app::UrlParams params(address);
    (void)params.text(QStringLiteral("access_token"));
    (void)platform::FbClient::token_of_redirect(QUrl(address));
    (void)app::VkTokenExchange::read_reply(bytes);
    return 0;
}
