/*
 * Checks how cameras and microphones are looked up when synthetic devices stand in for real ones.
 * The switch is process-wide state: a test turns the synthetic devices on, looks them up by index
 * text or as the default, and the cleanup after it turns them off again. The facts reported about
 * the platform are read alongside and have to agree with the lookup. On a machine with real
 * capture devices nothing here runs.
 */
#include "platform/DeviceFacts.h"
#include "platform/media/Camera.h"
#include "platform/media/Devices.h"
#include "platform/media/Microphone.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QTest>

using platform::DeviceFacts;
using platform::media::Devices;

class TestMediaDevices : public QObject {
    Q_OBJECT
private slots:
    // A skip in initTestCase skips the whole class, not just this function.
    void initTestCase() {
        if (!QMediaDevices::videoInputs().isEmpty() || !QMediaDevices::audioInputs().isEmpty())
            QSKIP("this machine has capture devices; the synthetic ones stand in only where there are none");
    }
    // Runs after each test and each data row, even a failed one, so every test starts without
    // synthetic devices.
    void cleanup() { Devices::reset_for_tests(); }

    void test_nothing_without_synthetic_devices() {
        QVERIFY(Devices::camera_names().isEmpty());
        QVERIFY(!Devices::camera(QStringLiteral("0")));
        QVERIFY(!Devices::default_camera());
        QVERIFY(!Devices::default_microphone());
        QVERIFY(!Devices::has_camera());
        QVERIFY(!Devices::has_microphone());
        const DeviceFacts facts = DeviceFacts::from_platform();
        QVERIFY(!facts.has_camera);
        QVERIFY(!facts.has_microphone);
    }

    void test_synthetic_devices_stand_in() {
        Devices::set_synthetic(true, true);
        const QStringList names = Devices::camera_names();
        QCOMPARE(names.size(), Devices::SYNTHETIC_CAMERAS);
        // Pins the number as well as the constant, since the index table below counts on "1" being
        // found and "2" being past the end.
        QCOMPARE(names.size(), 2);
        QVERIFY(names[0] != names[1]);
        for (int i = 0; i < names.size(); ++i) {
            const auto camera = Devices::camera(QString::number(i));
            QVERIFY(camera);
            QCOMPARE(camera->name(), names[i]);
            // One device, one object: settings made through one holder are seen by all.
            QCOMPARE(Devices::camera(QString::number(i)), camera);
        }
        // Compares the pointers, so the default has to be the very object found at index 0, not an
        // equal one.
        QCOMPARE(Devices::default_camera(), Devices::camera(QStringLiteral("0")));
        QVERIFY(Devices::default_microphone());
        QCOMPARE(Devices::default_microphone(), Devices::default_microphone());
        QVERIFY(!Devices::default_microphone()->name().isEmpty());
        const DeviceFacts facts = DeviceFacts::from_platform();
        QVERIFY(facts.has_camera);
        QVERIFY(facts.has_microphone);
    }

    // The two switches are independent: cameras alone must not bring a microphone along.
    void test_synthetic_cameras_without_microphone() {
        Devices::set_synthetic(true, false);
        QVERIFY(Devices::has_camera());
        QVERIFY(!Devices::has_microphone());
        QVERIFY(!Devices::default_microphone());
        QVERIFY(!DeviceFacts::from_platform().has_microphone);
    }

    // The caller shares ownership, so a reset empties the list but can't destroy a camera still
    // held.
    void test_holder_keeps_its_camera_over_a_reset() {
        Devices::set_synthetic(true, true);
        const auto camera = Devices::camera(QStringLiteral("1"));
        const QString name = camera->name();
        Devices::reset_for_tests();
        QCOMPARE(camera->name(), name);
        QVERIFY(Devices::camera_names().isEmpty());
    }

    // Only the plain form of an index is taken, just as QString::number writes it. A lenient
    // conversion to a number could let the spaces, the plus sign or the leading zero through, and
    // one camera would then have several names. The long row exceeds 64 bits, and the last is a
    // digit one outside ASCII.
    void test_camera_by_index_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index"); // -1: none
        QTest::newRow("first") << "0" << 0;
        QTest::newRow("second") << "1" << 1;
        QTest::newRow("past the list") << "2" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("leading space") << " 1" << -1;
        QTest::newRow("trailing space") << "1 " << -1;
        QTest::newRow("plus sign") << "+1" << -1;
        QTest::newRow("leading zero") << "01" << -1;
        QTest::newRow("fraction") << "1.0" << -1;
        QTest::newRow("not a number") << "front" << -1;
        QTest::newRow("too long") << "99999999999999999999" << -1;
        QTest::newRow("other digits") << QString::fromUtf8("١") << -1;
    }
    void test_camera_by_index_text() {
        QFETCH(QString, text);
        QFETCH(int, index);
        Devices::set_synthetic(true, true);
        const auto camera = Devices::camera(text);
        if (index < 0) {
            QVERIFY(!camera);
            return;
        }
        // Checked before the name is read, as a null pointer would end the whole run instead of
        // failing one row.
        QVERIFY(camera);
        QCOMPARE(camera->name(), Devices::camera_names()[index]);
    }
};

QTEST_MAIN(TestMediaDevices)
#include "tst_media_devices.moc"
