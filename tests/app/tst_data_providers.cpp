/*
 * Checks the state changes of the shared data providers and what their callers hear from them. The
 * providers are reached through static accessors, so init() resets both them and LocalStore before
 * each test. The login provider moves between CLEAN, ACTUAL, IN_EDIT and WAITING and answers
 * through a deferred, while the video provider returns null and tells its observers instead.
 * Passwords are refused throughout, because the session bus address leads nowhere, and that gives
 * the failing save its cause.
 */
#include "controller/data/AppDataProvider.h"
#include "controller/data/IProviderObserver.h"
#include "model/LocalStore.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using app::AppDataProvider;
using app::DataProviderState;

namespace {

// The broadcast screen's rule: the chat panel shows opened only while playing.
class ChatPanelObserver : public app::IProviderObserver {
public:
    // The observer gets no arguments and reads the provider afresh, so fields have to be set
    // before save() or init() is called. With chat_opened true and is_playing false both flags
    // come out false; once is_playing is true both become true.
    void handle_change() override {
        ++changes;
        const auto& video = AppDataProvider::video();
        panel_open = video.is_playing && video.chat_opened;
        open_button_visible = video.is_playing;
    }
    int changes = 0;
    bool panel_open = false;
    bool open_button_visible = false;
};

} // namespace

class TestDataProviders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(_data.isValid());
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
        // No keyring to reach: the credential store refuses every password.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    }
    void init() {
        AppDataProvider::reset_for_tests();
        // Without this a user name saved by one test would be loaded by the next, which expects to
        // start with none.
        app::LocalStore::reset_for_tests();
    }

    void test_video_provider_tells_observers_in_order() {
        auto& video = AppDataProvider::video();
        QCOMPARE(video.state(), DataProviderState::CLEAN);
        // A null result means there is no deferred to wait for, yet the state still moves from
        // CLEAN to ACTUAL.
        QVERIFY(!video.save());  // no observers: only the state changes
        QCOMPARE(video.state(), DataProviderState::ACTUAL);

        ChatPanelObserver screen;
        video.add_observer(&screen);
        video.add_observer(&screen);  // added twice, told twice
        video.chat_opened = true;     // the chat opened while not playing
        video.save();
        // One save with the same observer registered twice gives two calls. The earlier save came
        // before registration and isn't counted.
        QCOMPARE(screen.changes, 2);
        QVERIFY(!screen.panel_open);
        QVERIFY(!screen.open_button_visible);
        video.is_playing = true;
        // init() tells the observers just as save() does, so the new is_playing reaches the
        // screen.
        video.init();
        QVERIFY(screen.panel_open);
        QVERIFY(!video.edit());
    }

    void test_login_provider_round_trip() {
        auto& login = AppDataProvider::login();
        // An empty store is not an error: loading ends in ACTUAL with both values unset.
        kit::DeferredPtr loaded = login.init();
        QCOMPARE(login.state(), DataProviderState::ACTUAL);
        QVERIFY(!login.login());
        QVERIFY(!login.pass());
        app::LoginDataProvider* seen = nullptr;
        loaded->when([&](const QVariant& v) {  // resolved already: runs at once
            seen = v.value<app::LoginDataProvider*>();
            return QVariant();
        });
        // Addresses are compared: the deferred hands over the provider itself as a pointer, not a
        // copy of its data.
        QCOMPARE(seen, &login);

        // The setter alone starts the edit; edit() need not be called first.
        login.set_login(QStringLiteral("demo"));
        QCOMPARE(login.state(), DataProviderState::IN_EDIT);
        login.save();
        QCOMPARE(login.state(), DataProviderState::ACTUAL);
        QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("demo")));
        // clean() empties the provider but not the store, so the init() that follows brings "demo"
        // back.
        login.clean();
        QCOMPARE(login.state(), DataProviderState::CLEAN);
        QVERIFY(!login.login());
        login.init();
        QCOMPARE(login.login(), std::optional<QString>(QStringLiteral("demo")));
    }

    // The store does not raise its write failures, yet the provider's caller hears of them.
    void test_login_provider_reports_a_refused_write() {
        auto& login = AppDataProvider::login();
        login.init();
        login.set_login(QStringLiteral("demo"));
        login.set_pass(QStringLiteral("demo12345"));
        // Both handlers write here through references. The deferred settles before save() returns,
        // so the values can be checked with no event loop in between.
        QVariant success, error;
        login.save()->when(
            [&](const QVariant& v) {
                success = v;
                return v;
            },
            [&](const QVariant& e) {
                error = e;
                return e;
            });
        // Still invalid, which shows that the success handler did not run along with the error
        // handler.
        QVERIFY(!success.isValid());
        // The error arrives as a map whose "error" text must name the refused key. The second
        // argument prints that text if the check fails.
        QVERIFY2(
            error.toMap().value(QStringLiteral("error")).toString().contains(app::LocalStore::CURRENT_PASS),
            qPrintable(error.toMap().value(QStringLiteral("error")).toString()));
        // A refused save leaves the provider in IN_EDIT, where a successful one ends in ACTUAL.
        QCOMPARE(login.state(), DataProviderState::IN_EDIT);
        // What could be kept was kept, and the password went nowhere else.
        QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("demo")));
        QVERIFY(!app::LocalStore::current_pass());
    }

    void test_login_edit_refused_while_waiting() {
        auto& login = AppDataProvider::login();
        // Loads and saves settle at once in these tests, so WAITING has to be set by hand.
        login.set_state_for_tests(DataProviderState::WAITING);
        QVERIFY(!login.edit());
        // The refused edit() must also leave the state alone; from ACTUAL the same call succeeds.
        QCOMPARE(login.state(), DataProviderState::WAITING);
        login.set_state_for_tests(DataProviderState::ACTUAL);
        QVERIFY(login.edit());
        QCOMPARE(login.state(), DataProviderState::IN_EDIT);
    }

    void test_placeholders_do_nothing() {
        // Callers of these providers must be ready for a null result, as there is nothing to wait
        // for.
        QVERIFY(!AppDataProvider::sharing().init());
        QVERIFY(!AppDataProvider::settings().save());
        QVERIFY(!AppDataProvider::rubrics().edit());
        QVERIFY(!AppDataProvider::description().field_name());
        QCOMPARE(AppDataProvider::description().state(), DataProviderState::CLEAN);
        QCOMPARE(&AppDataProvider::video(), &AppDataProvider::video());  // made once
    }

private:
    QTemporaryDir _data;
};

QTEST_GUILESS_MAIN(TestDataProviders)
#include "tst_data_providers.moc"
