/*
 * Checks what the platform layer reports about fonts, the accelerometer and the manufacturer on a
 * desktop test machine, so the expectations hold for that setup and not for a phone.
 */
#include "platform/Accelerometer.h"
#include "platform/DeviceFacts.h"
#include "platform/Fonts.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void test_four_embedded_faces() {
        platform::Fonts fonts;
        const QHash<QString, QString> names = platform::Fonts::registered();
        QCOMPARE(names.value(QStringLiteral("Tahoma_r")), QStringLiteral("Tahoma"));
        QCOMPARE(names.value(QStringLiteral("Tahoma_b")), QStringLiteral("Tahoma"));
        QCOMPARE(names.value(QStringLiteral("Trebuchet_r")), QStringLiteral("PT Sans"));
        QCOMPARE(names.value(QStringLiteral("Trebuchet_b")), QStringLiteral("PT Sans"));
        QCOMPARE(platform::Fonts::family(platform::Fonts::TREBUCHET), QStringLiteral("PT Sans"));
        // A drawing that asks for Trebuchet MS gets the stand-in.
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Trebuchet MS"))).family(), QStringLiteral("PT Sans"));
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Tahoma"))).family(), QStringLiteral("Tahoma"));
    }

    void test_dummy_accelerometer_counts_as_none() {
        // Qt Sensors offers only its constant dummy backend on this machine.
        QVERIFY(!platform::Accelerometer::is_available());
        QVERIFY(!platform::DeviceFacts::from_platform().has_accelerometer);
    }

    void test_desktop_is_not_android() {
        // The search is case-sensitive and rules out this one word; any other manufacturer text
        // passes, an empty one included.
        QVERIFY(!platform::DeviceFacts::from_platform().manufacturer.contains(QLatin1String("Android")));
    }
};

// Font matching needs a GUI application object, which the guiless main would not create.
QTEST_MAIN(TestDevice)
#include "tst_device.moc"
