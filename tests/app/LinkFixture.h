#pragma once

#include "model/BroadcastModel.h"
#include "utils/Hardware.h"

#include "platform/Clock.h"
#include "platform/media/Camera.h"
#include "platform/media/Devices.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "support/LinkRelay.h"
#include "support/MediaPacing.h"
#include "support/Probe.h"

#include <QFileInfo>
#include <QTest>
#include <memory>

#include "Shell.h"
#include "SiteFixture.h"

namespace {

// The stand-in site with its media behind a bad link (testsupport::LinkRelay);
// the chat goes to the site directly.
struct LinkFixture {
    SiteFixture site;
    std::unique_ptr<testsupport::LinkRelay> relay;

    bool start() {
        relay = std::make_unique<testsupport::LinkRelay>(QStringLiteral("127.0.0.1"), 0);
        if (!relay->start())
            return false;
        site.config.media_server = QStringLiteral("rtmp://127.0.0.1:%1").arg(relay->port());
        if (!site.start())
            return false;
        relay->set_target(QStringLiteral("127.0.0.1"), site.site->rtmp_port());
        return true;
    }

    void clean() {
        SiteFixture::forget_session();
        relay->set_rate(0);
        relay->set_silent(false);
        relay->close_links();
    }

    // Logs in and publishes; the publisher once it publishes.
    app::BroadcastModel* go_live() {
        if (!site.log_in())
            return nullptr;
        app::BroadcastModel* publisher = app::BroadcastModel::instance();
        // A sensor's grain (over the deployment's none), so that the picture costs what a camera's would.
        platform::media::Devices::set_synthetic_grain(16);
        app::BroadcastModel::start_publish();
        if (!QTest::qWaitFor([&] { return publisher->stream() && publisher->stream()->publishing(); }, 20000))
            return nullptr;
        return publisher;
    }
};

// When the publisher's connection said what, on the clock of the upper layers.
class StatusTimes : public QObject {
public:
    void on_status(platform::rtmp::NetStatusEvent& e) {
        codes.append(e.code());
        times_ms.append(platform::Clock::now_ms());
    }
    qint64 time_of(const QString& code) const {
        const qsizetype i = codes.indexOf(code);
        return i < 0 ? -1 : times_ms[i];
    }
    QStringList codes;
    QList<qint64> times_ms;
};

// "<stream name>_<number>.flv" without the number.
inline QString stream_part(const QString& path) {
    return QFileInfo(path).fileName().section(QLatin1Char('_'), 0, -2);
}

inline const platform::media::AdaptiveRate& rate_of(app::BroadcastModel* publisher) {
    return publisher->feed()->rate();
}

} // namespace
