/*
 * Checks where user data comes to rest: a password goes to the keyring or nowhere, while the user
 * name goes to a plain file under XDG_DATA_HOME. The first slot points that variable at a
 * temporary directory and records in _keyring which of the two runs this is, and the password
 * tests branch on that flag. The LocalStore and plain store tests read back through fresh objects,
 * so what they compare comes from storage and not from memory.
 */
#include "model/LocalStore.h"

#include "platform/store/CredentialStore.h"
#include "platform/store/PlainStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "DebugCapture.h"

// Run twice by CTest: inside a private session bus with an unlocked keyring
// (ORBEL_EXPECT_KEYRING=1), and with no session bus at all.
class TestCredentialStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(_data.isValid());
        // Has to be set before a store is used, so that files land in the temporary directory and
        // not in the user's own data.
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
        _keyring = qEnvironmentVariable("ORBEL_EXPECT_KEYRING") == QLatin1String("1");
    }

    void test_secret_round_trip() {
        platform::CredentialStore store(QStringLiteral("orbel-test"));
        QString error;
        const bool written = store.write(QStringLiteral("k"), QStringLiteral("пароль-1"), &error);
        // The result must match the expected run both ways, so a run that should have a keyring
        // but can't reach it fails here and doesn't slip into the other branch.
        QCOMPARE(written, _keyring);
        if (!_keyring) {
            QVERIFY(!error.isEmpty());
            QVERIFY(!store.read(QStringLiteral("k")));  // no backend: nothing, and no plain fallback
            return;
        }
        QCOMPARE(store.read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("пароль-1")));
        // A second write under the same key replaces the first value.
        QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("пароль-2")));
        QCOMPARE(store.read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("пароль-2")));
        QVERIFY(store.remove(QStringLiteral("k")));
        QVERIFY(!store.read(QStringLiteral("k")));
    }

    void test_password_never_reaches_the_plain_store() {
        QStringList debug;
        {
            DebugCapture capture;
            app::LocalStore::reset_for_tests();
            app::LocalStore::set_current_user(QStringLiteral("demo"));
            app::LocalStore::set_current_pass(QStringLiteral("secret-pass-1"));
            // Copied out while the capture is alive, because the checks below run after its scope
            // has ended.
            debug = DebugCapture::lines();
        }

        app::LocalStore::reset_for_tests();  // read back through fresh stores
        QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("demo")));
        const std::optional<QString> remembered = app::LocalStore::current_pass();
        QCOMPARE(remembered.has_value(), _keyring);
        if (_keyring)
            QCOMPARE(*remembered, QStringLiteral("secret-pass-1"));
        else
            QVERIFY(debug.contains(QStringLiteral("LocalStore::write() can't write object 'current_pass'")));

        QFile file(platform::PlainStore(app::LocalStore::NAME).path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched, so the password would be found under whatever key it was
        // put, and the key name alone would also fail the test.
        const QByteArray plain = file.readAll();
        QVERIFY(plain.contains("demo"));
        QVERIFY(!plain.contains("secret-pass-1"));
        QVERIFY(!plain.contains("current_pass"));
        for (const QString& line : debug)
            QVERIFY(!line.contains(QLatin1String("secret-pass-1")));
    }

    void test_damaged_plain_store_reads_as_empty() {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        platform::PlainStore fresh(QStringLiteral("damaged"));
        QVERIFY(fresh.write(QStringLiteral("a"), QJsonValue(1)));
        QFile file(fresh.path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{ not json");
        // Closing flushes the broken text to disk before the second store opens the file.
        file.close();
        platform::PlainStore reopened(QStringLiteral("damaged"));
        QVERIFY(!reopened.read(QStringLiteral("a")));
        QVERIFY(reopened.write(QStringLiteral("b"), QJsonValue(true)));  // and is written whole again
        QCOMPARE(platform::PlainStore(QStringLiteral("damaged")).read(QStringLiteral("b")),
                 std::optional<QJsonValue>(QJsonValue(true)));
        // The directory of this test goes away with it, so the variable returns to the shared one
        // for whatever runs next.
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
    }

private:
    QTemporaryDir _data;
    bool _keyring = false;
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
