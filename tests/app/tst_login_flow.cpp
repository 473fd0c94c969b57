#include "Main.h"
#include "controller/LoginCtrl.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "view/LoginView.h"

#include "entitylib/api.h"
#include "kit/uis/Button.h"
#include "kit/uis/InputField.h"

#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

// A start of the application and a login through the login screen, against
// the stand-in site: what it costs, request by request.
class TestLoginFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        // The site outlives the rows and its record counts from the last clearing, so it is
        // emptied here; otherwise the next row would begin with this row's requests.
        SiteFixture::forget_session();
        _site.site->clear_requests();
    }

    void test_start_and_login_cost_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("requests");
        const QStringList start{QStringLiteral("orbel.test.preved"), QStringLiteral("orbel.broadcast.rubric.list")};
        const QStringList login{QStringLiteral("orbel.auth.get.sid"), QStringLiteral("orbel.auth.auth.user"),
                                QStringLiteral("orbel.broadcast.list.by.user")};
        // An account with a broadcast costs 2 + 3 + 1 = 6 requests; one without costs 7, as a
        // create call comes between the listing and the address.
        QTest::newRow("user with a broadcast") << "demo" << "demo12345"
                                               << start + login + QStringList{QStringLiteral("/broadcast/view/url/")};
        QTest::newRow("user without one") << "newbie" << "newbie12345"
                                          << start + login +
                                                 QStringList{QStringLiteral("orbel.broadcast.create"),
                                                             QStringLiteral("/broadcast/view/url/")};
    }
    void test_start_and_login_cost() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QStringList, requests);
        Shell shell(QSize(960, 640));
        shell.window.show();  // the first showing activates the application: the liveness check
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        QTRY_VERIFY(shell.root->inet_live());
        shell.clock.advance(500);  // the login screen, and the rubric catalogue behind it
        app::LoginCtrl* screen = shell.root->login_ctrl();
        QCOMPARE(shell.root->current_controller(), screen);
        // Waiting here puts the catalogue request before the login's, the order the expected list
        // has.
        QTRY_VERIFY(app::OrbelRubrics::rubric_count() > 0);

        // Subscribed before the click, so that the outcome cannot come unheard.
        Journal lookup;
        app::ApiModel::broadcast_api()->add_event_listener(app::BroadcastApi::UPDATE_SUCCESS, &lookup,
                                                          &Journal::on_event);
        app::LoginView* view = screen->login_view();
        view->field_login()->set_text(login);
        view->field_pass()->set_text(password);
        const QRectF enter = view->enter_btn()->mapRectToScene(
            QRectF(0, 0, view->enter_btn()->width(), view->enter_btn()->height()));
        QTest::mouseClick(&shell.window, Qt::LeftButton, {}, enter.center().toPoint());
        QTRY_COMPARE(lookup.types, QStringList{app::BroadcastApi::UPDATE_SUCCESS});
        QCOMPARE(_site.commands(), requests);
        QVERIFY(app::ApiModel::broadcast_api()->stream_name());

        QStringList log;
        for (const auto& r : _site.site->requests())
            log.append(r.http_method + QLatin1Char(' ') + r.path + QLatin1Char(' ') + r.command);
        qInfo().noquote() << "requests of one start and login:\n" + log.join(QLatin1Char('\n'));
    }

private:
    SiteFixture _site;
};

QTEST_MAIN(TestLoginFlow)
#include "tst_login_flow.moc"
