// A connection behind a bad link (testsupport::LinkRelay) to the RTMP tests'
// own server: one that takes nothing of what waits is lost within 3 s, one
// that is merely slow, or has nothing waiting, is not. The connection's
// timers run on the virtual clock, paced by real time for the sockets.
#include "RtmpTestServer.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetErrorEvent.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "support/LinkRelay.h"

#include <QElapsedTimer>
#include <QTest>

using namespace platform::rtmp;
using platform::VirtualClock;

namespace {

const QString CLOSED = QStringLiteral("NetConnection.Connect.Closed");

class Statuses : public QObject {
public:
    void on_status(NetStatusEvent& e) {
        codes << e.code();
        times_ms << platform::Clock::now_ms();
    }
    void on_io_error(NetErrorEvent& e) { io_errors << e.text(); }
    QStringList codes;
    QList<qint64> times_ms;
    QStringList io_errors;
};

} // namespace

class TestNetConnectionLink : public QObject {
    Q_OBJECT

    // ms of virtual time, 20 ms of real time to each 20 of it; a call of
    // bytes_per_s goes out every 100 ms, as media would.
    void run(VirtualClock& clock, NetConnection& conn, int ms, int bytes_per_s) {
        const QString filler(bytes_per_s / 10, QLatin1Char('m'));
        for (int t = 0; t < ms; t += 20) {
            if (bytes_per_s > 0 && t % 100 == 0 && conn.connected())
                conn.call(QStringLiteral("media"), nullptr, {filler});
            clock.advance(20);
            QElapsedTimer step;
            step.start();
            while (step.elapsed() < 20)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }

private slots:
    void test_what_the_link_does_data() {
        QTest::addColumn<qint64>("link_bytes_per_s"); // 0: no cap
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("sent_bytes_per_s");
        QTest::addColumn<bool>("lost");
        QTest::newRow("silent while sending") << qint64(0) << true << 40000 << true;
        QTest::newRow("a tenth of what is sent") << qint64(4000) << false << 40000 << false;
        QTest::newRow("silent with nothing to send") << qint64(0) << true << 0 << false;
        QTest::newRow("whole") << qint64(0) << false << 40000 << false;
    }
    void test_what_the_link_does() {
        QFETCH(qint64, link_bytes_per_s);
        QFETCH(bool, silent);
        QFETCH(int, sent_bytes_per_s);
        QFETCH(bool, lost);
        VirtualClock clock;
        RtmpTestServer server;
        testsupport::LinkRelay relay(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(relay.start());
        NetConnection conn;
        Statuses statuses;
        conn.add_event_listener(NetStatusEvent::NET_STATUS, &statuses, &Statuses::on_status);
        conn.add_event_listener(NetErrorEvent::IO_ERROR, &statuses, &Statuses::on_io_error);
        QVERIFY(conn.connect(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(relay.port())));
        QTRY_VERIFY(conn.connected());
        QTRY_COMPARE(conn.queued_bytes(), 0);
        run(clock, conn, 1000, sent_bytes_per_s);

        statuses.codes.clear();
        statuses.times_ms.clear();
        relay.set_rate(link_bytes_per_s);
        relay.set_silent(silent);
        const qint64 from_ms = platform::Clock::now_ms();
        run(clock, conn, 8000, sent_bytes_per_s);
        if (!lost) {
            QVERIFY2(conn.connected(), qPrintable(statuses.io_errors.join(QLatin1Char(';'))));
            QVERIFY(!statuses.codes.contains(CLOSED));
            return;
        }
        QVERIFY(!conn.connected());
        QCOMPARE(statuses.codes, QStringList{CLOSED});
        QVERIFY2(statuses.times_ms[0] - from_ms <= 3000,
                 qPrintable(QString::number(statuses.times_ms[0] - from_ms)));
        QCOMPARE(statuses.io_errors.size(), 1);
        QVERIFY(statuses.io_errors[0].contains(QStringLiteral("took nothing")));
    }

    // Off, a silent link is left to the stall time-out.
    void test_the_check_can_be_turned_off() {
        VirtualClock clock;
        RtmpTestServer server;
        testsupport::LinkRelay relay(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(relay.start());
        NetConnection conn;
        conn.set_silent_link_ms(0);
        QVERIFY(conn.connect(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(relay.port())));
        QTRY_VERIFY(conn.connected());
        relay.set_silent(true);
        run(clock, conn, 6000, 40000);
        QVERIFY(conn.connected());
    }
};

QTEST_GUILESS_MAIN(TestNetConnectionLink)
#include "tst_net_connection_link.moc"
