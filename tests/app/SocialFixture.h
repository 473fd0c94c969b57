/*
 * Drives the application's shell against a site in this process that also plays VK and Facebook,
 * and searches what a run leaves behind for secrets. start_social() comes first, since it starts
 * the site and loads a second deployment over the one from start(). open_login_screen() then
 * builds the shell, and end_test() takes it down with the sessions and the recorded requests.
 * PageWatch gathers the addresses one web view reports and runs scripts in its page.
 * VERIFY_NO_SECRETS looks for given strings in the log, the captured debug output and the JSON
 * files of the data folder.
 */
#pragma once

#include "Log.h"
#include "Main.h"
#include "Settings.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/vkApiWrappers/VkApi.h"
#include "view/BrowserView.h"

#include "platform/fb/FbClient.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewEvent.h"

#include <QDirIterator>
#include <QJSValue>
#include <QJsonArray>

#include "DebugCapture.h"
#include "Shell.h"
#include "SiteFixture.h"

namespace {

// The stand-in site with its VK and Facebook pages, and the deployment
// settings pointing both networks at it. With trust, the settings name the
// certificate the site made at start.
struct SocialFixture : SiteFixture {
    bool start_social(bool trust = true) {
        // Has to be set before start(), which builds the site from config; the deployment written
        // afterwards then names the same secret as the site.
        config.vk_client_secret = CLIENT_SECRET;
        if (!start())
            return false;
        return write_social_deployment(trust);
    }

    // Needs a started site, whose host and certificate it reads. It can be called again with
    // another trust value: opening the file for writing empties it, and the settings are loaded
    // anew.
    bool write_social_deployment(bool trust) {
        const QString host = site->host();
        const QString former =
            QString(host).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        // Without trust the list is still written, but empty.
        QJsonArray trusted;
        if (trust)
            trusted.append(QString::fromLatin1(site->certificate_fingerprint()));
        const QJsonObject deployment{
            {QStringLiteral("server"), host},
            {QStringLiteral("dev_pass"), config.dev_pass},
            {QStringLiteral("synthetic_media"), true},
            {QStringLiteral("bandwidth_test_url"),
             QStringLiteral("http://") + host + devsite::Site::TEST_FILE_PATH},
            {QStringLiteral("vk"), QJsonObject{{QStringLiteral("app_id"), QStringLiteral("1000001")},
                                               {QStringLiteral("client_secret"), CLIENT_SECRET},
                                               {QStringLiteral("oauth_host"), host},
                                               {QStringLiteral("oauth_former_host"), former},
                                               {QStringLiteral("api_host"), host},
                                               {QStringLiteral("api_former_host"), former}}},
            {QStringLiteral("facebook"), QJsonObject{{QStringLiteral("app_id"), QStringLiteral("2000002")},
                                                     {QStringLiteral("host"), host},
                                                     {QStringLiteral("graph_host"), host}}},
            {QStringLiteral("trusted_certificates"), trusted},
        };
        const QString path = dir.filePath(QStringLiteral("social.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(deployment).toJson());
        // Closed before loading, because load_deployment() opens the path itself and buffered data
        // might not be in the file yet.
        file.close();
        return app::Settings::load_deployment(path).isEmpty();
    }

    // The shell in a window of its own, past its start-up, on the login screen.
    bool open_login_screen(QSize size = QSize(960, 640)) {
        // Call this with no shell left over. The assignment builds the new Shell before it
        // destroys an old one, and the old one's destructor would reset the settings and models
        // the new one already uses.
        shell = std::make_unique<Shell>(size);
        shell->window.show();
        if (!QTest::qWaitForWindowExposed(&shell->window) ||
            !QTest::qWaitFor([&] { return shell->root->inet_live(); }, 5000))
            return false;
        // The shell's clock stands still until it is moved, so real waiting would not bring on a
        // delayed step; this lets 500 virtual milliseconds pass at once.
        shell->clock.advance(500);
        return shell->root->current_controller() == static_cast<app::IController*>(shell->root->login_ctrl());
    }

    // Clears both texts, so that a later search for secrets covers this test's output alone.
    void begin_test() {
        app::Log::clear_for_tests();
        DebugCapture::lines().clear();
    }
    // Tells what the shell went through when the test failed, and forgets
    // every trace of the run for the next test.
    void end_test() {
        // The report comes before the clean-up, which discards the shell's error text and the
        // request list. The shell may be null here if the test failed before opening it.
        if (QTest::currentTestFailed())
            std::fprintf(stderr, "%s\n%s\n%s\n", qPrintable(DebugCapture::text()),
                         qPrintable(commands().join(QLatin1Char(' '))),
                         qPrintable(shell ? shell->shown_error() : QString()));
        // The shell goes first, while the models it uses still hold their state; the requests are
        // cleared last, after everything that might still send one.
        shell.reset();
        SiteFixture::forget_session();
        forget_networks();
        site->clear_requests();
    }

    // Everything the networks' clients hold, as at a new start.
    static void forget_networks() {
        app::VkApi::reset_for_tests();
        app::FbApi::reset_for_tests();
        platform::FbClient::reset_for_tests();
    }

    // Every byte the plain stores hold (the data folder start() chose).
    QString plain_store() const {
        // Files whose names do not end in .json are passed over. A missing or empty folder gives
        // an empty text.
        QString all;
        QDirIterator it(dir.filePath(QStringLiteral("data")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.fileName().endsWith(QLatin1String(".json")) && file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    static inline const QString CLIENT_SECRET = QStringLiteral("vkClientSecret00test");

    // Being a member of the derived struct, it is destroyed before the base's site and temporary
    // folder even when end_test() was not called.
    std::unique_ptr<Shell> shell;
};

// What a browser screen's web view went through, and a hand on its pages.
class PageWatch : public QObject {
public:
    // A null loader is allowed: nothing is recorded then, and run() does nothing.
    explicit PageWatch(platform::WebView* loader) : _loader(loader) {
        if (!loader)
            return;
        for (const QString& type : {platform::WebViewEvent::COMPLETE, platform::WebViewEvent::ERROR,
                                    platform::WebViewEvent::LOCATION_CHANGE})
            loader->add_event_listener(type, this, &PageWatch::on_event);
    }
    void on_event(platform::WebViewEvent& e) {
        if (e.type() == platform::WebViewEvent::COMPLETE)
            completed.append(e.location());
        else if (e.type() == platform::WebViewEvent::ERROR)
            failed.append(e.location());
        // Takes all three event types, so a location change followed by completion at one address
        // leaves two entries here and one in completed.
        seen.append(e.location());
    }
    // Whether a page with this path has completed.
    bool completed_at(const QString& path) const {
        // Compares the path alone; host and query do not count.
        return std::any_of(completed.begin(), completed.end(),
                           [&](const QUrl& u) { return u.path() == path; });
    }
    // Runs a script in the page, as a person's typing and tapping would.
    void run(const QString& script) {
        if (_loader && _loader->item())
            QMetaObject::invokeMethod(_loader->item(), "runJavaScript", Q_ARG(QString, script),
                                      Q_ARG(QJSValue, QJSValue()));
    }
    // With an empty login it only presses the button. The texts go into single-quoted script
    // strings as they are, so they must not contain a quote or a backslash.
    void fill_and_press(const QString& button, const QString& login = {}, const QString& password = {}) {
        QString script;
        if (!login.isEmpty())
            script += QStringLiteral("document.getElementById('login').value = '%1';"
                                     "document.getElementById('password').value = '%2';")
                          .arg(login, password);
        script += QStringLiteral("document.getElementById('%1').click();").arg(button);
        // Emptied before the script runs, so completed_at() then tells of pages finished since
        // this press; failed and seen keep their entries.
        completed.clear();
        run(script);
    }

    QList<QUrl> completed;
    QList<QUrl> failed;
    QList<QUrl> seen;

private:
    // Becomes null when the view is destroyed, which run() checks.
    QPointer<platform::WebView> _loader;
};

// None of the secrets anywhere a person or another program could read them.
#define VERIFY_NO_SECRETS(fixture, secrets)                                                                  \
    do {                                                                                                     \
        const QString places[] = {app::Log::text(), DebugCapture::text(), (fixture).plain_store()};          \
        for (const QString& secret : (secrets)) {                                                            \
            QVERIFY(!secret.isEmpty());                                                                      \
            for (const QString& place : places)                                                              \
                QVERIFY2(!place.contains(secret), qPrintable(QStringLiteral("leaked: ") + secret.left(4)));  \
        }                                                                                                    \
    } while (false)

} // namespace
