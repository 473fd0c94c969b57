// A steady link that carries what the camera sends: for a minute, the
// publisher's limit does not move.
#include "LinkFixture.h"

using app::BroadcastModel;
using app::Hardware;

class TestBroadcastLinkSteady : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_link.start()); }
    void cleanup() { _link.clean(); }

    void test_a_steady_link_keeps_the_limit() {
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = _link.go_live();
        QVERIFY(publisher);
        shell.run_media(3000);
        const int ceiling = Hardware::cam()->limit_bytes_per_s();
        // Room for the video at the camera's limit, the sound and a little more.
        _link.relay->set_rate(ceiling * 3 / 2);
        int changes = 0;
        int last = rate_of(publisher).limit_bytes_per_s();
        testsupport::run_media(shell.clock, 60000, [&] {
            const int limit = rate_of(publisher).limit_bytes_per_s();
            changes += limit != last ? 1 : 0;
            last = limit;
        });
        QCOMPARE(changes, 0);
        QCOMPARE(last, ceiling);
        QVERIFY(publisher->connection()->connected());
        QCOMPARE(BroadcastModel::conn_quality() > 0, true);
    }

private:
    LinkFixture _link;
};

QTEST_MAIN(TestBroadcastLinkSteady)
#include "tst_broadcast_link_steady.moc"
