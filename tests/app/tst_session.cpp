/*
 * Drives a login through ApiModel against a site fixture and checks three things: the outcome
 * event, the commands the site received and what the user is shown. A test builds a Shell, hooks a
 * journal to the outcome events, arms the site with a fault where it needs one, and then calls
 * login(). Replies arrive through the event loop, so most results are awaited, not read at once.
 * The later tests cover what is kept on disk: the store's defaults, which user name is remembered,
 * and that no secret ends up in readable output. Model state is static and is reset after each
 * case.
 */
#include "Log.h"
#include "Main.h"
#include "controller/ErrorCtrl.h"
#include "model/ApiModel.h"
#include "model/BroadcastInfo.h"
#include "model/LocalStore.h"
#include "model/UserModel.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"

#include "platform/IllegalOperationError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "DebugCapture.h"
#include "Shell.h"
#include "SiteFixture.h"

using app::ApiModel;

namespace {

// Keeps outcome events in order of arrival. Comparing the list with a single entry therefore
// checks the outcome and also that no second one had been announced by then.
class LoginJournal : public QObject {
public:
    void on_event(platform::Event& e) { types.append(e.type()); }
    QStringList types;
    void watch() {
        for (const QString& t : {ApiModel::LOGIN_SUCCESS, ApiModel::LOGIN_WRONG, ApiModel::PASS_WRONG})
            ApiModel::add_event_listener(t, this, &LoginJournal::on_event);
    }
};

} // namespace

// The site is shared by every case, while the tests that need a Shell build their own. State must
// therefore be cleared between cases, and a test must arm its faults before it calls login().
class TestSession : public QObject {
    Q_OBJECT
private slots:
    // When this fails, Qt Test runs none of the test functions, so they may rely on a started
    // site.
    void initTestCase() { QVERIFY(_site.start()); }
    void init() {
        // Several tests compare the whole list of commands or count them, so requests left from
        // the previous case would break them.
        _site.site->clear_requests();
        app::Log::clear_for_tests();
    }
    // Runs after each data row as well, and also when the case failed. Without it a session,
    // broadcast or cached setting would carry over into the next case, because these models
    // outlive the Shell.
    void cleanup() {
        ApiModel::reset_for_tests();
        app::BroadcastInfo::reset_for_tests();
        app::OrbelRubrics::reset_for_tests();
        app::LocalStore::reset_for_tests();
    }

    void test_constructor_is_guarded() {
        try {
            // Returning normally from the constructor leads to QFAIL. Only IllegalOperationError
            // is caught, so another exception type does not pass either.
            ApiModel outside(nullptr);
            QFAIL("constructed from outside");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), QStringLiteral("ApiModel constructor shouldn't be called from outside"));
        }
    }

    void test_empty_login_sends_nothing() {
        Shell shell(QSize(960, 640));
        LoginJournal journal;
        journal.watch();
        // A known id is planted first: if login() began a new session despite the empty name, the
        // last check would find it replaced.
        app::OrbelApi::set_sid(QStringLiteral("kept"));
        ApiModel::login(QString(), QStringLiteral("x"));
        // Compared without waiting, so the event has to be dispatched before login() returns.
        QCOMPARE(journal.types, QStringList{ApiModel::LOGIN_WRONG});
        QVERIFY(_site.site->requests().isEmpty());
        QCOMPARE(app::OrbelApi::sid(), std::optional<QString>(QStringLiteral("kept")));
    }

    void test_outcomes_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("event");
        // The exact sequence the site must see, in order, not just a set of commands that must
        // occur.
        QTest::addColumn<QStringList>("commands");
        const QString sid = QStringLiteral("orbel.auth.get.sid");
        const QString auth = QStringLiteral("orbel.auth.auth.user");
        const QString lookup = QStringLiteral("orbel.broadcast.list.by.user");
        // The publisher that the found broadcast makes then asks for its publish point.
        QTest::newRow("success") << "demo" << "demo12345" << ApiModel::LOGIN_SUCCESS
                                 << QStringList{sid, auth, lookup, QStringLiteral("/broadcast/view/url/")};
        // A refused login ends after the authentication; a broadcast lookup following it would
        // fail the comparison.
        QTest::newRow("wrong password") << "demo" << "nope" << ApiModel::PASS_WRONG << QStringList{sid, auth};
        QTest::newRow("no such login") << "nobody" << "x" << ApiModel::LOGIN_WRONG << QStringList{sid, auth};
    }
    void test_outcomes() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, event);
        QFETCH(QStringList, commands);
        Shell shell(QSize(960, 640));
        LoginJournal journal;
        journal.watch();
        ApiModel::login(login, password);
        QTRY_COMPARE(journal.types, QStringList{event});
        // Waited for separately, since the outcome event does not imply that the last command has
        // already reached the site.
        QTRY_COMPARE(_site.commands(), commands);
        QVERIFY(shell.shown_error().isEmpty());
        QVERIFY(shell.root->ui_enabled());
        // The session id asked for travels with the authentication.
        const auto requests = _site.site->requests();
        // Index 1 is the authentication: the comparison above has fixed the order, with the sid
        // request at index 0.
        QCOMPARE(requests[1].params.value(QStringLiteral("sid")).toString(), *app::OrbelApi::sid());
    }

    void test_site_form_of_the_login_is_kept() {
        Shell shell(QSize(960, 640));
        LoginJournal journal;
        journal.watch();
        ApiModel::login(QStringLiteral("DEMO"), QStringLiteral("demo12345"));
        QTRY_COMPARE(journal.types, QStringList{ApiModel::LOGIN_SUCCESS});
        // Typed as "DEMO" but stored as "demo". The name must be in place by the time the success
        // event is seen, as nothing is awaited here.
        QCOMPARE(ApiModel::user_model()->current_user, std::optional<QString>(QStringLiteral("demo")));
        QVERIFY(app::BroadcastInfo::id != -1);
        QVERIFY(ApiModel::user_model()->current_ticket);
    }

    void test_stale_sessions_are_renewed_silently_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("code");
        QTest::newRow("sid request 1005") << "orbel.auth.get.sid" << 1005;
        QTest::newRow("sid request 3000") << "orbel.auth.get.sid" << 3000;
        QTest::newRow("login 3007") << "orbel.auth.auth.user" << 3007;
        QTest::newRow("login 1002") << "orbel.auth.auth.user" << 1002;
        QTest::newRow("login 1005") << "orbel.auth.auth.user" << 1005;
    }
    void test_stale_sessions_are_renewed_silently() {
        QFETCH(QString, command);
        QFETCH(int, code);
        Shell shell(QSize(960, 640));
        LoginJournal journal;
        journal.watch();
        // Only one refusal is armed, so the repeated request gets a normal answer and the login
        // can finish.
        _site.site->fail_next(command, code, QStringLiteral("stale"));
        ApiModel::login(QStringLiteral("demo"), QStringLiteral("demo12345"));
        QTRY_COMPARE(journal.types, QStringList{ApiModel::LOGIN_SUCCESS});
        QVERIFY(shell.shown_error().isEmpty());
        const QStringList sent = _site.commands();
        const bool at_sid = command == QLatin1String("orbel.auth.get.sid");
        QCOMPARE(sent.count(QStringLiteral("orbel.auth.get.sid")), 2);
        // A refused sid request gives sid, sid, auth: two and one. A refused authentication gives
        // sid, auth, sid, auth: two and two, because renewal starts again from a new session id.
        QCOMPARE(sent.count(QStringLiteral("orbel.auth.auth.user")), at_sid ? 1 : 2);
        // The second authentication carries the same credentials.
        const auto requests = _site.site->requests();
        QStringList passwords;
        for (const auto& r : requests)
            if (r.command == QLatin1String("orbel.auth.auth.user"))
                passwords.append(r.params.value(QStringLiteral("password")).toString());
        // True only when all entries equal the first. The count checked above guarantees at least
        // one entry, which first() needs.
        QCOMPARE(passwords.count(passwords.first()), passwords.size());
    }

    void test_renewals_are_bounded() {
        Shell shell(QSize(960, 640));
        LoginJournal journal;
        journal.watch();
        // The bound is inclusive: one refusal for the first attempt and one for each renewal. With
        // a limit of 2, three refusals would be armed and three authentications expected.
        for (int i = 0; i <= ApiModel::MAX_RENEWALS; ++i)
            _site.site->fail_next(QStringLiteral("orbel.auth.auth.user"), 3007, QStringLiteral("stale"));
        ApiModel::login(QStringLiteral("demo"), QStringLiteral("demo12345"));
        QTRY_COMPARE(shell.shown_error(), QStringLiteral("Пользователь уже авторизован."));
        QCOMPARE(_site.commands().count(QStringLiteral("orbel.auth.auth.user")), ApiModel::MAX_RENEWALS + 1);
        // Giving up is reported as a shown error, not as one of the login outcomes.
        QVERIFY(journal.types.isEmpty());
        QVERIFY(shell.root->ui_enabled());
    }

    void test_failures_are_shown_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        const QString unavailable = QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");
        QTest::newRow("sid refused") << "fail" << "orbel.auth.get.sid" << QStringLiteral("Неправильная рубрика.");
        QTest::newRow("sid time-out") << "stall" << "orbel.auth.get.sid" << unavailable;
        QTest::newRow("login code without entry") << "fail" << "orbel.auth.auth.user"
                                                   << QStringLiteral("Что-то сломалось. Попробуйте зайти позже.");
        QTest::newRow("login time-out") << "stall" << "orbel.auth.auth.user" << unavailable;
    }
    void test_failures_are_shown() {
        QFETCH(QString, fault);
        QFETCH(QString, command);
        QFETCH(QString, text);
        Shell shell(QSize(960, 640));
        LoginJournal journal;
        journal.watch();
        // The code follows from the command: "orbel.auth.get.sid" contains "sid" and gets 1035,
        // while "orbel.auth.auth.user" does not and gets 4444.
        if (fault == QLatin1String("fail"))
            _site.site->fail_next(command, command.contains(QLatin1String("sid")) ? 1035 : 4444, QStringLiteral("x"));
        else
            _site.site->stall_next(command);
        ApiModel::login(QStringLiteral("demo"), QStringLiteral("demo12345"));
        if (fault == QLatin1String("stall")) {
            // The request must have reached the site before the clock moves; otherwise the time
            // could pass before there is a pending request to time out.
            QTRY_VERIFY(_site.commands().contains(command));
            // Moves the shell's own clock by twenty seconds, so the test does not really wait that
            // long.
            shell.clock.advance(20000);
        }
        QTRY_COMPARE(shell.shown_error(), text);
        QVERIFY(journal.types.isEmpty());
        QVERIFY(shell.root->ui_enabled());
        // The site outlives this case, so a held request must not stay behind for the next one.
        _site.site->release_stalled();
    }

    void test_store_keys_and_defaults() {
        // A store nothing was written to: the logins above chose a camera.
        QTemporaryDir fresh;
        const QByteArray data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", fresh.path().toUtf8());
        // The reset has to follow the change of the variable, so that the store is opened again
        // under the new directory.
        app::LocalStore::reset_for_tests();
        QVERIFY(!app::LocalStore::current_camera());
        QCOMPARE(app::LocalStore::mute(), false);
        app::LocalStore::set_mute(true);
        app::LocalStore::set_current_camera(QStringLiteral("1"));
        app::LocalStore::reset_for_tests();  // read back from the file
        QCOMPARE(app::LocalStore::mute(), true);
        QCOMPARE(app::LocalStore::current_camera(), std::optional<QString>(QStringLiteral("1")));
        // Put back before the final reset, so that later cases do not use the temporary directory,
        // which is removed when this function ends.
        qputenv("XDG_DATA_HOME", data_home);
        app::LocalStore::reset_for_tests();
    }

    void test_social_user_is_never_remembered() {
        app::LocalStore::set_current_user(QStringLiteral("site-user"));
        Shell shell(QSize(960, 640));
        app::UserModel* user = ApiModel::user_model();
        user->current_user = QStringLiteral("vk-user");
        user->is_soc = true;
        // With is_soc set, save() must leave the earlier name alone. The same name is stored once
        // the flag is cleared, which shows that the flag alone decides.
        user->save();
        QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("site-user")));
        user->is_soc = false;
        user->save();
        QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("vk-user")));
    }

    void test_user_saved_at_exit() {
        Shell shell(QSize(960, 640));
        ApiModel::user_model()->current_user = QStringLiteral("leaving");
        platform::Event exiting(platform::Stage::EXITING);
        // save() is not called here: the name has to be written in response to this event, before
        // dispatch_event() returns.
        shell.stage.dispatch_event(exiting);
        QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("leaving")));
    }

    // A whole login, then the log, the debug output and the plain store file
    // are searched for every secret that took part in it.
    void test_no_secret_leaves_the_session() {
        {
            // Declared first, so it is in place before the Shell is built and output from its
            // start is captured too.
            DebugCapture debug_output;
            Shell shell(QSize(960, 640));
            LoginJournal journal;
            journal.watch();
            const QString password = QStringLiteral("demo12345");
            app::UserModel* user = ApiModel::user_model();
            user->current_user = QStringLiteral("demo");
            user->current_pass = password;
            // Saves while the password is set on the model, so the store file would show it if
            // save() wrote it out.
            user->save();
            ApiModel::login(QStringLiteral("demo"), password);
            QTRY_COMPARE(journal.types, QStringList{ApiModel::LOGIN_SUCCESS});
            platform::Event exiting(platform::Stage::EXITING);
            shell.stage.dispatch_event(exiting);
            // Read only after the login has succeeded, because the login itself obtains the id.
            const QString sid = *app::OrbelApi::sid();
            // The password is looked for both as typed and as its MD5 hex digest, since either
            // form would give it away.
            const QStringList secrets{
                password,
                QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex()),
                sid, app::OrbelApi::trust_key(), app::Settings::dev_pass()};
            QFile store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                        QStringLiteral("/farlo_air.json"));
            QVERIFY(store.open(QIODevice::ReadOnly));
            const QString stored = QString::fromUtf8(store.readAll());
            QVERIFY(stored.contains(QStringLiteral("demo")));  // the login is there, so the file is the right one
            const QString debug = DebugCapture::text();
            for (const QString& secret : secrets) {
                QVERIFY2(!app::Log::text().contains(secret), "a secret in the log");
                QVERIFY2(!debug.contains(secret), "a secret in the debug output");
                QVERIFY2(!stored.contains(secret), "a secret in the plain store");
            }
        }
    }

private:
    SiteFixture _site;
};

// The class is declared in this source file, so its generated moc code has to be included after
// it.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
