// The content of a chat line as the chat server sends it: the conversion the
// chat screen applies once, then the reading of the markup fragment and the
// check of each link's address.
#include "utils/TextUtils.h"
#include "utils/uis/ChatMessage.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "fuzz_chat_markup";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool offscreen = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application();
        return true;
    }();
    (void)offscreen;
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& content : {raw, app::TextUtils::convert_to_special_chars(raw)}) {
        const auto pieces = app::ChatMarkup::read(content);
        if (!pieces)
            continue;
        for (const app::ChatMarkup::Piece& piece : *pieces) {
            // Every piece shows something, and no more than the content held.
            if (piece.text.isEmpty() || piece.text.size() > content.size())
                std::abort();
            (void)app::ChatMarkup::may_open(piece.href);
        }
    }
    return 0;
}
