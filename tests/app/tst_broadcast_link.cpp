// The live publisher on a bad link: narrowed, silent, slow, and changed under
// it, with the stand-in media server's recordings to show what got through.
#include "platform/net/NetworkWatch.h"

#include "LinkFixture.h"

using app::BroadcastModel;
using app::Hardware;

namespace {
const QString CLOSED = QStringLiteral("NetConnection.Connect.Closed");
const QString SUCCESS = QStringLiteral("NetConnection.Connect.Success");
} // namespace

class TestBroadcastLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_link.start()); }
    void cleanup() { _link.clean(); }

    // Capped to half the camera's limit for 20 s: the queue is back under the
    // point of dropping frames within 2.5 s (what was queued before the cut
    // passes first, and the encoder's first second at the new rate spends a
    // little over it), no frame is dropped after 5 s, and
    // the limit comes down near the cap; with the cap lifted the limit is back
    // at the camera's within 30 s, in a few steps.
    void test_a_halved_link_and_its_return() {
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = _link.go_live();
        QVERIFY(publisher);
        platform::rtmp::NetStream* stream = publisher->stream();
        shell.run_media(3000);
        const int ceiling = Hardware::cam()->limit_bytes_per_s();
        QCOMPARE(rate_of(publisher).limit_bytes_per_s(), ceiling);

        const int cap = ceiling / 2;
        _link.relay->set_rate(cap);
        const auto& figures = publisher->feed()->figures();
        std::uint32_t most_queued_after = 0;
        qint64 dropped_at_5s = -1;
        int ms = 0;
        testsupport::run_media(shell.clock, 20000, [&] {
            ms += 20;
            if (ms > 2500)
                most_queued_after = std::max(most_queued_after, stream->queued_media_ms());
            if (ms == 5000)
                dropped_at_5s = figures.video_frames_dropped;
        });
        QVERIFY(publisher->connection()->connected());
        QVERIFY2(most_queued_after < platform::media::StreamFeed::MAX_QUEUED_MEDIA_MS,
                 qPrintable(QString::number(most_queued_after)));
        QCOMPARE(figures.video_frames_dropped, dropped_at_5s);
        const int narrowed = rate_of(publisher).limit_bytes_per_s();
        QVERIFY2(narrowed >= cap / 2 && narrowed <= cap,
                 qPrintable(QStringLiteral("%1 of %2").arg(narrowed).arg(cap)));
        QVERIFY(BroadcastModel::conn_quality() < 100);

        _link.relay->set_rate(0);
        QList<int> steps;
        ms = 0;
        int back_after_ms = -1;
        testsupport::run_media(shell.clock, 30000, [&] {
            ms += 20;
            const int limit = rate_of(publisher).limit_bytes_per_s();
            if (steps.isEmpty() ? limit != narrowed : limit != steps.last())
                steps.append(limit);
            if (back_after_ms < 0 && limit == ceiling)
                back_after_ms = ms;
        });
        QVERIFY2(back_after_ms > 0, qPrintable(QString::number(rate_of(publisher).limit_bytes_per_s())));
        QVERIFY2(steps.size() <= 5, qPrintable(QString::number(steps.size())));
        QCOMPARE(*std::max_element(steps.begin(), steps.end()), ceiling);
        QCOMPARE(rate_of(publisher).quality(), Hardware::cam()->quality());
    }

    // The link goes silent without a word while live: it is lost within 3 s,
    // the publisher connects again 5000 ms later and publishes under the same
    // name, and the second recording is whole.
    void test_a_silent_link_is_lost_and_published_again() {
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = _link.go_live();
        QVERIFY(publisher);
        shell.run_media(2000);
        const qsizetype before = _link.site.site->recordings().size();
        StatusTimes statuses;
        publisher->connection()->add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, &statuses,
                                                    &StatusTimes::on_status);

        const qint64 silent_at = platform::Clock::now_ms();
        _link.relay->set_silent(true);
        testsupport::run_media(shell.clock, 4000, [] {});
        const qint64 lost_at = statuses.time_of(CLOSED);
        QVERIFY2(lost_at > 0, qPrintable(statuses.codes.join(QLatin1Char(' '))));
        QVERIFY2(lost_at - silent_at <= 3000, qPrintable(QString::number(lost_at - silent_at)));

        // The link comes back; the old one is gone for good.
        _link.relay->close_links();
        _link.relay->set_silent(false);
        const int accepted = _link.relay->links_accepted();
        shell.clock.advance(int(lost_at + BroadcastModel::RECONNECT_DELAY - 1 - platform::Clock::now_ms()));
        QTest::qWait(300);
        QCOMPARE(_link.relay->links_accepted(), accepted);
        shell.clock.advance(1);
        QTRY_COMPARE(_link.relay->links_accepted(), accepted + 1);
        QTRY_VERIFY_WITH_TIMEOUT(publisher->stream() && publisher->stream()->publishing(), 20000);
        shell.run_media(2000);
        BroadcastModel::stop_publish();

        // The first part is the one that was live when the link went silent.
        QTRY_VERIFY(_link.site.site->recordings().size() == before + 1 &&
                    !_link.site.site->recordings().last().open);
        const QList<devsite::RecordingInfo> parts = _link.site.site->recordings().mid(before - 1);
        QVERIFY(!parts[0].open);
        QCOMPARE(stream_part(parts[1].path), stream_part(parts[0].path));
        const testsupport::Probe::Decoded second = testsupport::Probe::decode_video(parts[1].path);
        QCOMPARE(second.codec, QStringLiteral("h264"));
        QVERIFY2(second.frames >= 16, qPrintable(QString::number(second.frames)));
        QCOMPARE(second.errors, QByteArray());
    }

    // A link at a tenth of the camera's limit still takes what it is given:
    // it is slow, not lost, and the limit comes down to what it carries.
    void test_a_slow_link_is_not_lost() {
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = _link.go_live();
        QVERIFY(publisher);
        shell.run_media(2000);
        StatusTimes statuses;
        publisher->connection()->add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, &statuses,
                                                    &StatusTimes::on_status);
        const int ceiling = Hardware::cam()->limit_bytes_per_s();
        _link.relay->set_rate(ceiling / 10);
        testsupport::run_media(shell.clock, 12000, [] {});
        QCOMPARE(statuses.codes, QStringList());
        QVERIFY(publisher->connection()->connected());
        QVERIFY2(rate_of(publisher).limit_bytes_per_s() <= ceiling / 10,
                 qPrintable(QString::number(rate_of(publisher).limit_bytes_per_s())));
    }

    // The default network changes while live: a new connection at once, with
    // no time passing, publishing under the same name.
    void test_a_network_change_reconnects_at_once() {
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = _link.go_live();
        QVERIFY(publisher);
        shell.run_media(2000);
        const qsizetype before = _link.site.site->recordings().size();
        const int accepted = _link.relay->links_accepted();

        platform::net::NetworkWatch::instance()->report_change();
        QTRY_COMPARE(_link.relay->links_accepted(), accepted + 1);
        QTRY_VERIFY_WITH_TIMEOUT(publisher->stream() && publisher->stream()->publishing(), 20000);
        QTRY_COMPARE(_link.site.site->recordings().size(), before + 1);
        shell.run_media(2000);
        BroadcastModel::stop_publish();
        QTRY_VERIFY(_link.site.site->recordings().size() == before + 1 &&
                    !_link.site.site->recordings().last().open);
        QTRY_VERIFY(!_link.site.site->recordings()[before - 1].open);
        QCOMPARE(stream_part(_link.site.site->recordings().last().path),
                 stream_part(_link.site.site->recordings()[before - 1].path));
        QCOMPARE(testsupport::Probe::decode_video(_link.site.site->recordings().last().path).errors,
                 QByteArray());

        // Not live: nothing to move.
        const int now_accepted = _link.relay->links_accepted();
        platform::net::NetworkWatch::instance()->report_change();
        QTest::qWait(300);
        QCOMPARE(_link.relay->links_accepted(), now_accepted);
    }

private:
    LinkFixture _link;
};

QTEST_MAIN(TestBroadcastLink)
#include "tst_broadcast_link.moc"
