/*
 * Runs the browser screen with a real web view against servers on the local machine, and checks
 * when the page is shown, when the interface is locked and what reaches the log. The tests that
 * load a page put the view on a Shell's root, activate it to create its loader, attach an Owner
 * and only then load an address. The Owner notes the web view's rectangle and the lock at the
 * events it listens to, and the tests compare those notes once the load has completed or failed. A
 * rectangle of 1 by 1 just under the header stands for a hidden page, and the whole area under the
 * header for a shown one.
 */
#include "Log.h"
#include "Main.h"
#include "utils/uis/BackBtn.h"
#include "view/BrowserView.h"

#include "platform/net/ExtraTrust.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewEvent.h"

#include "devsite/Config.h"
#include "devsite/Site.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTest>

#include "DebugCapture.h"
#include "Shell.h"
#include "WebTestMain.h"

namespace {

// Two pages and a redirect on a loopback port.
struct PageServer {
    QHttpServer server;
    quint16 port = 0;

    // Listening without a port number lets the system pick a free one, so parallel runs do not
    // collide. The result is 0 when listening fails, which initTestCase() checks before any page
    // is asked for.
    PageServer() {
        server.route(QStringLiteral("/page"), [] {
            return QHttpServerResponse("text/html", "<html><body><h1>page</h1></body></html>");
        });
        server.route(QStringLiteral("/redirect"), [] {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            // The query tells the two ways to the page apart: only a load that went through the
            // redirect ends with after=redirect in its location.
            response.addHeader("Location", "/page?after=redirect");
            return response;
        });
        port = server.listen(QHostAddress::LocalHost);
    }
    // The path must bring its own leading slash. It is filled in last, so a percent sign and digit
    // inside it are not taken for a placeholder.
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    }
};

// What an owner registered after the screen sees at each event: the screen's
// own handling has already run.
class Owner : public QObject {
public:
    struct Seen {
        QString type;
        QRectF rect;
        bool ui_enabled;
    };
    // Call only after activate(), since the loader is used here at once and does not exist before.
    // The view is kept as a plain pointer and has to outlive the owner, so the tests declare it
    // first.
    explicit Owner(app::BrowserView* view) : _view(view) {
        for (const QString& type :
             {platform::WebViewEvent::LOCATION_CHANGING, platform::WebViewEvent::LOCATION_CHANGE,
              platform::WebViewEvent::COMPLETE, platform::WebViewEvent::ERROR})
            view->loader()->add_event_listener(type, this, &Owner::on_event);
    }
    // The rectangle and the lock are copied during the event, because a later event may change
    // both before the test gets to look.
    void on_event(platform::WebViewEvent& e) {
        seen.append({e.type(), _view->loader()->viewport(), app::Main::inst()->ui_enabled()});
    }
    int count(const QString& type) const {
        return int(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.type == type; }));
    }
    QList<Seen> seen;

private:
    app::BrowserView* _view;
};

// The area a shown page should fill: a 960 by 640 screen with a header of 86 gives (0, 86, 960,
// 554).
QRectF below_header(const app::BrowserView& view, double w, double h) {
    return QRectF(0, view.header_height(), w, h - view.header_height());
}

} // namespace

// The browser screen over the real web view: hidden until a page completes,
// hidden again on every navigation, and the loading indicator in step.
class TestBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_pages.port != 0); }
    // Runs before every test and data row, so the log test reads only lines written during its own
    // run.
    void init() { app::Log::clear_for_tests(); }

    void test_hidden_until_a_page_completes_then_below_the_header_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("header");
        QTest::newRow("landscape") << QSize(960, 640) << 86.0;
        // The header grows with the longer side, measured against 960: 1280 gives 86 * 1280 / 960,
        // about 114.67. In the tall portrait row the longer side is the height, and the result is
        // the same.
        QTest::newRow("wide landscape") << QSize(1280, 720) << 86.0 * 1280 / 960;
        QTest::newRow("portrait") << QSize(640, 960) << 86.0;
        QTest::newRow("tall portrait") << QSize(720, 1280) << 86.0 * 1280 / 960;
    }
    void test_hidden_until_a_page_completes_then_below_the_header() {
        QFETCH(QSize, size);
        QFETCH(double, header);
        Shell shell(size);
        shell.window.show();
        app::BrowserView view;
        platform::Stage::add_child(shell.root.get(), &view);
        view.resize(size.width(), size.height(), QString());
        QVERIFY(!view.loader());
        view.activate();
        QVERIFY(view.loader());
        QVERIFY(view.loader()->attached());
        // Activation alone shows nothing and locks nothing: the web view is parked at 1 by 1 under
        // the header, and the interface stays enabled until a load begins.
        QCOMPARE(view.loader()->viewport(), QRectF(0, header, 1, 1));
        QVERIFY(shell.root->ui_enabled());

        Owner owner(&view);
        view.loader()->load_url(_pages.url(QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(platform::WebViewEvent::COMPLETE), 1, 15000);
        QVERIFY(owner.count(platform::WebViewEvent::LOCATION_CHANGING) >= 1);
        // The last note is the completion itself, where the page is already shown, so it is left
        // out. At all the notes before it the page has to be hidden and the interface locked.
        for (const Owner::Seen& s : owner.seen.mid(0, owner.seen.size() - 1)) {
            QCOMPARE(s.rect, QRectF(0, header, 1, 1));
            QVERIFY2(!s.ui_enabled, qPrintable(s.type));
        }
        QCOMPARE(view.header_height(), header);
        QCOMPARE(view.loader()->viewport(), below_header(view, size.width(), size.height()));
        QVERIFY(shell.root->ui_enabled());
        QCOMPARE(shell.window.activeFocusItem() != nullptr, true);
    }

    void test_a_redirect_hides_the_page_until_the_next_one_completes() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        app::BrowserView view;
        platform::Stage::add_child(shell.root.get(), &view);
        view.resize(960, 640, QString());
        view.activate();
        Owner owner(&view);
        view.loader()->load_url(_pages.url(QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(platform::WebViewEvent::COMPLETE), 1, 15000);
        // Without this the completion of the first load would satisfy the next wait at once,
        // before the redirect had even been requested.
        owner.seen.clear();

        view.loader()->load_url(_pages.url(QStringLiteral("/redirect")));
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(platform::WebViewEvent::COMPLETE), 1, 15000);
        for (const Owner::Seen& s : owner.seen.mid(0, owner.seen.size() - 1)) {
            QCOMPARE(s.rect, QRectF(0, 86, 1, 1));
            QVERIFY2(!s.ui_enabled, qPrintable(s.type));
        }
        QVERIFY(owner.count(platform::WebViewEvent::LOCATION_CHANGING) >= 1);
        // 640 less the header of 86 leaves 554.
        QCOMPARE(owner.seen.last().rect, QRectF(0, 86, 960, 554));
        QVERIFY(owner.seen.last().ui_enabled);
        QCOMPARE(view.loader()->location().query(), QStringLiteral("after=redirect"));
    }

    void test_a_page_that_fails_hides_the_view_and_frees_the_screen() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        app::BrowserView view;
        platform::Stage::add_child(shell.root.get(), &view);
        view.resize(960, 640, QString());
        view.activate();
        Owner owner(&view);
        // Listening and closing again yields a port number that was free a moment ago, so the load
        // is refused quickly instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        view.loader()->load_url(QUrl(QStringLiteral("http://127.0.0.1:%1/nothing").arg(port)));
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(platform::WebViewEvent::ERROR), 1, 15000);
        // After an error the page stays hidden, but the lock that came with the load must be
        // lifted, or the user could not press the back button.
        QCOMPARE(view.loader()->viewport(), QRectF(0, 86, 1, 1));
        QVERIFY(shell.root->ui_enabled());
        QVERIFY(view.back_btn()->isVisible());
    }

    void test_turning_while_a_page_loads_shows_the_web_view_at_full_size() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        app::BrowserView view;
        platform::Stage::add_child(shell.root.get(), &view);
        view.resize(960, 640, QString());
        view.activate();
        view.loader()->load_url(_pages.url(QStringLiteral("/page")));
        shell.stage.set_size(640, 960);
        view.resize(640, 960, QString());
        // Nothing is waited for between the load and this check, so the new rectangle comes from
        // resize() itself and not from a completed page. The height is 960 - 86 = 874.
        QCOMPARE(view.loader()->viewport(), QRectF(0, 86, 640, 874));
    }

    void test_deactivate_twice_and_removal_from_the_scene_are_harmless() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        app::BrowserView view;
        view.activate(); // not on the scene yet: attached when it is added
        QVERIFY(!view.loader()->attached());
        platform::Stage::add_child(shell.root.get(), &view);
        QVERIFY(view.loader()->attached());
        // The guarded pointer turns null when the item is destroyed. The loader is gone as soon as
        // the view leaves the scene, but the item may be deleted later from the event loop, so its
        // end is polled for below.
        QPointer<QQuickItem> item = view.loader()->item();
        platform::Stage::remove_from_parent(&view);
        QVERIFY(!view.loader());
        view.deactivate();
        view.deactivate();
        QTRY_VERIFY(item.isNull());
        // Both calls have to cope with a view that no longer has a loader.
        view.hide_browser();
        view.resize(960, 640, QString());
    }

    void test_log_lines_stop_before_the_query_and_the_fragment() {
        // Declared first, so it is in place before the Shell and the view are made and outlasts
        // them both.
        DebugCapture debug;
        Shell shell(QSize(960, 640));
        shell.window.show();
        app::BrowserView view;
        platform::Stage::add_child(shell.root.get(), &view);
        view.activate();
        Owner owner(&view);
        QUrl url = _pages.url(QStringLiteral("/page"));
        url.setQuery(QStringLiteral("code=c0de5ecret"));
        url.setFragment(QStringLiteral("access_token=t0ken5ecret"));
        view.loader()->load_url(url);
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(platform::WebViewEvent::COMPLETE), 1, 15000);
        const QString log = app::Log::text();
        // The log must first be shown to mention this load. Otherwise an empty log would pass the
        // checks for absent text below.
        QVERIFY2(log.contains(QStringLiteral("handle_loader_event")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("/page")));
        for (const QString& text : {log, DebugCapture::text(), owner_strings(owner)}) {
            QVERIFY2(!text.contains(QStringLiteral("c0de5ecret")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("t0ken5ecret")), qPrintable(text));
        }
    }

    // The stand-in site makes its certificate at start: the web view takes it
    // only while the settings name it.
    void test_tls_trusts_only_the_named_certificate_data() {
        QTest::addColumn<bool>("named");
        QTest::newRow("named") << true;
        QTest::newRow("not named") << false;
    }
    void test_tls_trusts_only_the_named_certificate() {
        QFETCH(bool, named);
        devsite::Site site(devsite::Config::for_tests());
        QString error;
        QVERIFY2(site.start(&error), qPrintable(error));
        Shell shell(QSize(960, 640)); // the settings' own list, empty here
        // Set after the Shell is made, because the Shell comes with the settings' own list. The
        // load must follow, so that the certificate is judged against this one.
        platform::ExtraTrust::set_fingerprints(
            named ? QStringList{QString::fromLatin1(site.certificate_fingerprint())} : QStringList{});
        shell.window.show();
        app::BrowserView view;
        platform::Stage::add_child(shell.root.get(), &view);
        view.activate();
        Owner owner(&view);
        view.loader()->load_url(
            QUrl(QStringLiteral("https://") + site.host() + QStringLiteral("/blank.html")));
        // Waits for either outcome, so a wrong one fails on the next comparison instead of using
        // up the whole timeout.
        QTRY_COMPARE_WITH_TIMEOUT(owner.count(platform::WebViewEvent::COMPLETE) +
                                      owner.count(platform::WebViewEvent::ERROR),
                                  1, 15000);
        QCOMPARE(owner.count(platform::WebViewEvent::COMPLETE), named ? 1 : 0);
        // The list is set by a static call and belongs to no view, so it is emptied to keep it
        // from reaching the next row.
        platform::ExtraTrust::set_fingerprints({});
    }

    void test_back_button_look_follows_the_mode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default") << app::BackMode::DEFAULT << "back_res";
        QTest::newRow("to broadcast") << app::BackMode::TO_TRANS << "to_trans_res";
    }
    void test_back_button_look_follows_the_mode() {
        QFETCH(QString, mode);
        QFETCH(QString, shown);
        app::BrowserView view(mode);
        QCOMPARE(view.back_btn()->mode(), mode);
        // All three looks are compared, so a second one left visible beside the right one fails
        // too.
        for (QQuickItem* look :
             {view.back_btn()->to_trans(), view.back_btn()->to_sett(), view.back_btn()->back()})
            QCOMPARE(look->isVisible(), look->objectName() == shown);
    }

private:
    // The text of an event whose address carries both words. Were the query or the fragment
    // printed by toString(), the caller's search would find them.
    static QString owner_strings(const Owner&) {
        platform::WebViewEvent e(platform::WebViewEvent::COMPLETE,
                                 QUrl(QStringLiteral("http://h/p?code=c0de5ecret#access_token=t0ken5ecret")));
        return e.toString();
    }

    // Lives as long as the test object, so the tests share one server and one port.
    PageServer _pages;
};

ORBEL_WEB_TEST_MAIN(TestBrowser)
#include "tst_browser.moc"
