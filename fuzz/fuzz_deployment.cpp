// The deployment file given with --settings.
#include "Settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

// The parse result and the filled object are ignored, so only a crash or an escaping exception
// fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QJsonObject out;
    app::Settings::parse_deployment(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                                    out);
    return 0;
}
