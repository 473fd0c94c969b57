#pragma once

// The settings screens on a shell of their own, logged in to the stand-in
// site as "demo", whose record and shared object start from the site's
// configuration in every case.
#include "Main.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"

#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"

#include <QImage>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>
#include <cmath>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

namespace {

const QString DEMO = QStringLiteral("demo");
const QString SAVE = QStringLiteral("orbel.broadcast.change.details");

QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Stage sizes of both shapes and the view scale s each gives: width / 960 in
// landscape, width / 640 in portrait.
void add_layout_rows() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("s");
    QTest::newRow("landscape 960") << QSize(960, 640) << 1.0;
    QTest::newRow("portrait 640") << QSize(640, 960) << 1.0;
    QTest::newRow("landscape 1280") << QSize(1280, 720) << 1280.0 / 960;
    QTest::newRow("portrait 720") << QSize(720, 1280) << 720.0 / 640;
    QTest::newRow("small landscape") << QSize(480, 320) << 0.5;
    QTest::newRow("narrow portrait") << QSize(500, 900) << 500.0 / 640;
}

// One row of add_layout_rows() as a test reads it.
struct LayoutCase {
    QSize size;
    double w = 0;
    double h = 0;
    double s = 1;
    bool album = false; // wider than high
};
inline LayoutCase layout_case() {
    QFETCH(QSize, size);
    QFETCH(double, s);
    return {size, double(size.width()), double(size.height()), s, size.width() > size.height()};
}

// The view's name of a shape, as resize() takes it.
inline QString shape(bool album) {
    return album ? QStringLiteral("album") : QStringLiteral("book");
}

// The same rectangle to a hundredth of a pixel.
inline bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 &&
           std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

// The header of every settings screen: the back button and the background
// scaled by s; in portrait the button at -7 and the background shifted left.
void check_header(const QQuickItem* back_btn, const QQuickItem* bg, bool album, double s, double bg_shift) {
    QCOMPARE(back_btn->x(), album ? 0.0 : -7.0);
    QCOMPARE(back_btn->scale(), s);
    QCOMPARE(bg->x(), album ? 0.0 : -bg_shift * s);
    QCOMPARE(bg->scale(), s);
}

void add_look_rows() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("landscape") << QSize(960, 640);
    QTest::newRow("portrait") << QSize(640, 960);
}

// ORBEL_GRAB_DIR=folder keeps the grabs for a person to look at.
void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("ORBEL_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The shared object as the configuration has it, so that the first sync
// after a connect brings the configured values.
bool reset_sync(SiteFixture& site) {
    const devsite::BroadcastConfig& b = *site.config.user(DEMO)->broadcast;
    const devsite::RubricConfig* rubric = site.config.rubric(b.rubric_id);
    const QJsonObject record{{QStringLiteral("visible"), b.visible},
                             {QStringLiteral("title"), b.title},
                             {QStringLiteral("description"), b.description},
                             {QStringLiteral("rubric_name"), rubric ? rubric->name : QString()},
                             {QStringLiteral("moderated"), 0},
                             {QStringLiteral("broadcastBanned"), 0},
                             {QStringLiteral("broadcastDelete"), 0}};
    for (auto it = record.begin(); it != record.end(); ++it)
        if (!site.site->set_sync_member(DEMO, it.key(), it.value()))
            return false;
    return true;
}

struct Screens {
    explicit Screens(SiteFixture& fixture, QSize size = QSize(960, 640)) : site(fixture), shell(size) {}

    // Shown, logged in, live, with the shared object's state in,
    // the site's record set back to the configuration, the requests forgotten.
    bool start() {
        shell.window.show();
        if (!QTest::qWaitForWindowExposed(&shell.window))
            return fail(__LINE__);
        shell.window.requestActivate();
        if (!QTest::qWaitFor([&] { return shell.root->inet_live(); }))
            return fail(__LINE__);
        shell.clock.advance(500); // the login screen, and the rubric catalogue behind it
        if (!QTest::qWaitFor([] { return app::OrbelRubrics::rubric_count() > 0; }))
            return fail(__LINE__);
        if (!reset_sync(site))
            return fail(__LINE__);
        if (!site.log_in())
            return fail(__LINE__);
        app::BroadcastModel* publisher = app::BroadcastModel::instance();
        if (!QTest::qWaitFor([&] { return publisher && publisher->connection()->connected(); }, 20000))
            return fail(__LINE__);
        // Live: the server serves its object once the publish names the broadcast.
        app::BroadcastModel::start_publish();
        if (!QTest::qWaitFor([&] { return publisher->stream() && publisher->stream()->publishing(); }, 20000))
            return fail(__LINE__);
        // A viewer more: once that shows, the shared object's state is in.
        const int viewers = app::BroadcastInfo::onliners + 1;
        if (!site.site->set_onliners(DEMO, viewers) ||
            !QTest::qWaitFor([&] { return app::BroadcastInfo::onliners == viewers; }, 20000))
            return fail(__LINE__);
        app::BroadcastInfo::save(); // the record as the configuration has it
        if (!QTest::qWaitFor([&] { return saves() == 1 && idle(); }))
            return fail(__LINE__);
        site.site->clear_requests();
        return true;
    }

    static bool fail(int line) {
        qWarning("the screens did not start (line %d)", line);
        return false;
    }

    int saves() const { return int(site.commands().count(SAVE)); }
    bool idle() const { return shell.root->ui_enabled(); }
    // The site's reply has come back and every listener has redrawn.
    bool wait_saves(int n) {
        return QTest::qWaitFor([&] { return saves() == n && idle(); });
    }
    QJsonObject site_record() const { return site.site->broadcast_of(DEMO); }

    // The window as drawn now, kept under ORBEL_GRAB_DIR as <screen>_<width>x<height>.png.
    QImage look(const QString& screen) {
        const QImage image = shell.window.grabWindow();
        keep(image,
             QStringLiteral("%1_%2x%3").arg(screen).arg(shell.window.width()).arg(shell.window.height()));
        return image;
    }

    void press(const QQuickItem* item) {
        const QPoint at = scene_rect(item).center().toPoint();
        QTest::mousePress(&shell.window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&shell.window, Qt::LeftButton, {}, at);
    }
    void click(const QQuickItem* item) {
        QTest::mouseClick(&shell.window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
    }

    SiteFixture& site;
    Shell shell;
};

} // namespace
