/*
 * Checks the lookup of named items in a view and the scaling and caching of items. The reader
 * searches below a parent by object name, checks the class and throws an error whose message names
 * both objects. Scaling keeps the top left corner in place, and caching sizes an item's layer
 * texture from the scale in force, so cache() is called again after each new scale.
 */
#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "kit/utils/Scale.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

using kit::ResReader;

class TestResReader : public QObject {
    Q_OBJECT
private slots:
    // The button sits one level down, inside a group without a name, so the search must go deeper
    // than direct children.
    void test_finds_named_children_of_a_kind() {
        QQuickItem view;
        view.setObjectName(QStringLiteral("login_view"));
        auto* group = new QQuickItem(&view);
        group->setParent(&view);
        auto* button = new kit::Button(group);
        button->setParent(group);
        button->setObjectName(QStringLiteral("ok_btn_res"));
        QCOMPARE(ResReader::read<kit::Button>(&view, QStringLiteral("ok_btn_res")), button);
        // The class can also be given by name, and a base class matches: a Button passes as a
        // QQuickItem.
        QCOMPARE(ResReader::read(&view, QStringLiteral("ok_btn_res"), "QQuickItem"), button);
    }

    void test_messages_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QStringLiteral("cancel_btn_res")
                                 << QStringLiteral("object 'cancel_btn_res' not found on parent 'login_view'");
        // The item exists but is a plain QQuickItem, the base of Button, which does not satisfy a
        // request for the derived class. The message gives the class without its namespace.
        QTest::newRow("other kind") << QStringLiteral("bg_res")
                                    << QStringLiteral("class of object 'login_view.bg_res' does not match 'Button'");
    }
    void test_messages() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QQuickItem view;
        view.setObjectName(QStringLiteral("login_view"));
        auto* bg = new QQuickItem(&view);
        bg->setParent(&view);
        bg->setObjectName(QStringLiteral("bg_res"));
        try {
            ResReader::read<kit::Button>(&view, name);
            // Reached when read() returns instead of throwing.
            QFAIL("no error raised");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void test_scale_applay() {
        QQuickItem item;
        item.setSize(QSizeF(200, 100));
        item.setPosition(QPointF(10, 20));
        kit::Scale::applay(&item, 0.5);
        QCOMPARE(item.scale(), 0.5);
        // The corner stays at (10, 20). Scaling about the centre, the QQuickItem default, would
        // give (60, 45) instead.
        QCOMPARE(item.mapRectToScene(QRectF(0, 0, 200, 100)), QRectF(10, 20, 100, 50));
        kit::Scale::applay(nullptr, 2);  // no object: nothing happens
    }

    // A cached drawing is drawn at the size it is shown at, through its holder's
    // scale (a shade over a whole pixel is rounding), follows a new scale, shows
    // what it holds, and an empty one is not cached.
    void test_scale_cache() {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(300, 300);
        auto* holder = new QQuickItem(window.contentItem());
        QQmlEngine engine;
        QQmlComponent drawing(&engine);
        drawing.setData("import QtQuick\nRectangle { width: 90; height: 90; color: '#ff0000' }", QUrl());
        auto* item = qobject_cast<QQuickItem*>(drawing.create());
        QVERIFY2(item, qPrintable(drawing.errorString()));
        item->setParentItem(holder);
        // setParentItem() places the item in the scene but does not own it; create() leaves
        // ownership to the caller, and this passes it to the holder.
        item->setParent(holder);
        // The layer group is not in the public C++ interface of QQuickItem, so it is read as a
        // property.
        const auto layer = [](QQuickItem* of) { return of->property("layer").value<QObject*>(); };
        const qreal ratio = window.effectiveDevicePixelRatio();

        kit::Scale::applay(holder, 1.125);
        kit::Scale::cache(item);
        QVERIFY(layer(item)->property("enabled").toBool());
        // 90 * 1.125 = 101.25, rounded up to 102 before the pixel ratio is applied: at ratio 2
        // that makes 204, not 203.
        QCOMPARE(layer(item)->property("textureSize").toSize(), QSize(102, 102) * ratio);
        kit::Scale::applay(holder, 2.0 / 3);
        kit::Scale::cache(item);
        // 90 * 2 / 3 = 60; a tiny floating-point excess must not push it to 61.
        QCOMPARE(layer(item)->property("textureSize").toSize(), QSize(60, 60) * ratio);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = window.grabWindow();
        // The grabbed image is in device pixels, hence the ratio. The drawing covers 0 to 60, so
        // 30 is inside it and 61 shows the window's white.
        QCOMPARE(shown.pixelColor(QPoint(30, 30) * ratio), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(QPoint(61, 30) * ratio), QColor(Qt::white));

        // With no width there is nothing to draw into a texture, so the layer set up before must
        // be switched off.
        item->setWidth(0);
        kit::Scale::cache(item);
        QVERIFY(!layer(item)->property("enabled").toBool());
        kit::Scale::cache(nullptr);
    }
};

QTEST_MAIN(TestResReader)
#include "tst_res_reader.moc"
