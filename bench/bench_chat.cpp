// Chat lines into a full 100-line list: building a line (markup reading,
// layout on Qt's text layout), pushing out the oldest, restacking and
// scrolling. Beside it, Qt's own rich Text item laying out the same line in
// a column of 100, the cost a panel built on stock items would pay.
#include "QmlTypes.h"
#include "utils/TextUtils.h"
#include "utils/uis/ChatMessage.h"
#include "utils/uis/List.h"

#include "platform/Fonts.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <benchmark/benchmark.h>
#include <deque>
#include <memory>

namespace {

// As the chat server sends it: escaped markup with a smiley and a link.
QString raw_line(int n) {
    return QStringLiteral(
               "Привет всем, это строка номер %1 &lt;img alt=&quot;:)&quot;/&gt; и ещё немного слов "
               "&lt;a href=&quot;http://example.test/%1&quot;&gt;ссылка&lt;/a&gt;")
        .arg(n);
}

void BM_chat_line_into_full_list(benchmark::State& state) {
    app::List list;
    for (int i = 0; i < app::List::DEF_MAX_ITEMS; ++i)
        list.add_item(new app::ChatMessage(QStringLiteral("viewer"), QStringLiteral("viewer"),
                                           app::TextUtils::convert_to_special_chars(raw_line(i)), false,
                                           app::List::DEF_W));
    int n = 0;
    for (auto _ : state) {
        // What the panel does with each received line.
        const QString text = app::TextUtils::convert_to_special_chars(raw_line(++n));
        list.add_item(new app::ChatMessage(QStringLiteral("viewer"), QStringLiteral("viewer"), text,
                                           n % 5 == 0, list.width() / list.content_scale()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_chat_line_into_full_list)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_qt_text_into_full_column(benchmark::State& state) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { width: 600; wrapMode: Text.Wrap; textFormat: Text.StyledText;"
                      " font.family: \"Tahoma\"; font.pixelSize: 24; color: \"#fefefe\" }",
                      QUrl());
    QQuickItem column;
    std::deque<QQuickItem*> items;
    const auto add = [&](int i) {
        auto* text = qobject_cast<QQuickItem*>(component.create());
        const QString html = QStringLiteral("<font color=\"#00d1ff\">viewer: </font>") +
                             app::TextUtils::convert_to_special_chars(raw_line(i));
        text->setProperty("text", html);
        text->setParentItem(&column);
        if (items.size() >= std::size_t(app::List::DEF_MAX_ITEMS)) {
            delete items.front();
            items.pop_front();
        }
        items.push_back(text);
        double y = 0;
        for (QQuickItem* item : items) {
            item->setY(y);
            y += item->implicitHeight(); // lays the text out
        }
    };
    for (int i = 0; i < app::List::DEF_MAX_ITEMS; ++i)
        add(i);
    int n = 0;
    for (auto _ : state)
        add(++n);
    for (QQuickItem* item : items)
        delete item;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_qt_text_into_full_column)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    app::register_qml_types();
    platform::Fonts fonts;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
