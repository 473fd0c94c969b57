#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/Hardware.h"

#include "entitylib/api.h"
#include "platform/IllegalOperationError.h"
#include "platform/media/Camera.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"
#include "support/Probe.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

using app::BroadcastInfo;
using app::BroadcastModel;

class TestBroadcastModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    // The server's object outlives the logins: each test starts from the site's record.
    void init() {
        const devsite::BroadcastConfig& b = *_site.config.user(QStringLiteral("demo"))->broadcast;
        const devsite::RubricConfig* rubric = _site.config.rubric(b.rubric_id);
        QVERIFY(rubric);
        const QJsonObject record{{QStringLiteral("visible"), b.visible},
                                 {QStringLiteral("title"), b.title},
                                 {QStringLiteral("description"), b.description},
                                 {QStringLiteral("rubric_name"), rubric->name},
                                 {QStringLiteral("moderated"), 0},
                                 {QStringLiteral("password_set_by"), 0},
                                 {QStringLiteral("broadcastBanned"), 0},
                                 {QStringLiteral("broadcastDelete"), 0}};
        for (auto it = record.begin(); it != record.end(); ++it)
            QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), it.key(), it.value()));
        QVERIFY(_site.site->set_onliners(QStringLiteral("demo"), 0));
        _site.site->clear_rtmp_log();
    }
    void cleanup() {
        SiteFixture::forget_session();
        QString error;
        QVERIFY2(_site.site->start_rtmp(&error), qPrintable(error));
    }

    void test_constructor_is_guarded() {
        try {
            BroadcastModel outside(nullptr);
            QFAIL("constructed from outside");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), QStringLiteral("BroadcastModel constructor should not be called from outside"));
        }
    }

    // A login makes the publisher, which looks its point up and connects at once.
    void test_publish_reaches_the_server() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        BroadcastModel* publisher = BroadcastModel::instance();
        QVERIFY(publisher);
        QTRY_VERIFY(publisher->connection()->connected());
        BroadcastModel::start_publish();
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
        shell.run_media(3000);
        BroadcastModel::stop_publish();
        QTRY_VERIFY(!_site.site->recordings().isEmpty() && !_site.site->recordings().last().open);
        const testsupport::Probe probe = testsupport::Probe::of(_site.site->recordings().last().path);
        const QJsonObject video = probe.stream(QStringLiteral("video"));
        const QJsonObject audio = probe.stream(QStringLiteral("audio"));
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("profile")).toString(), QStringLiteral("Constrained Baseline"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 360);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 240);
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("11025"));
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);
    }

    void test_server_state_reaches_the_broadcast() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        QTRY_VERIFY(BroadcastModel::instance()->connection()->connected());
        // The stand-in server learns which broadcast a connection is from its publish.
        BroadcastModel::start_publish();
        QTRY_VERIFY(BroadcastModel::instance()->stream() && BroadcastModel::instance()->stream()->publishing());
        Journal events;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &events, &Journal::on_event);
        BroadcastInfo::add_event_listener(BroadcastInfo::DELETE, &events, &Journal::on_event);
        QVERIFY(_site.site->set_onliners(QStringLiteral("demo"), 5));
        QTRY_COMPARE(BroadcastInfo::onliners, 5);
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("title"),
                                            QStringLiteral("Снято с сервера")));
        QTRY_COMPARE(BroadcastInfo::title.value_or(QString()), QStringLiteral("Снято с сервера"));
        events.types.clear();
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastBanned"),
                                            QStringLiteral("1")));
        QTRY_COMPARE(BroadcastInfo::status, app::OrbelBroadcastState::MODERATED_BAD);
        QTRY_COMPARE(events.types, (QStringList{BroadcastInfo::UPDATE, BroadcastInfo::UPDATE}));
        // The broadcast screen stops a banned broadcast, which closes the connection.
        QTRY_VERIFY(!BroadcastModel::instance()->want_publish());
        QTRY_VERIFY(!BroadcastModel::instance()->connection()->connected());

        // Lifted again, and live again: a deletion is the last thing a sync reports.
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastBanned"), 0));
        BroadcastInfo::status = app::OrbelBroadcastState::MODERATED_GOOD;
        BroadcastModel::start_publish();
        QTRY_VERIFY(BroadcastModel::instance()->stream() && BroadcastModel::instance()->stream()->publishing());
        QTRY_VERIFY(!events.types.isEmpty());  // the first sync of the new connection
        events.types.clear();
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastDelete"), 1));
        QTRY_COMPARE(events.types, (QStringList{BroadcastInfo::DELETE}));
    }

    void test_duration_adds_up_over_restarts() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        QCOMPARE(BroadcastModel::duration(), 0);
        BroadcastModel::start_publish();
        shell.clock.advance(10000);
        QCOMPARE(BroadcastModel::duration(), 10);
        BroadcastModel::stop_publish();
        BroadcastModel::start_publish();
        shell.clock.advance(5000);
        QCOMPARE(BroadcastModel::duration(), 15);
        BroadcastModel::reset();
        QCOMPARE(BroadcastModel::duration(), 0);  // a new publisher counts from 0

        // A second stop, or one while not publishing, counts no span again.
        BroadcastModel::start_publish();
        shell.clock.advance(10000);
        BroadcastModel::stop_publish();
        shell.clock.advance(10000);
        BroadcastModel::stop_publish();
        QCOMPARE(BroadcastModel::duration(), 10);
        BroadcastModel::start_publish();
        shell.clock.advance(5000);
        QCOMPARE(BroadcastModel::duration(), 15);
        BroadcastModel::stop_publish();
    }

    // Once the publisher knows its server, later lookups (the chat panel runs
    // them) neither tear the live connection down nor report their failures.
    void test_later_lookups_leave_the_connection_alone() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        BroadcastModel* publisher = BroadcastModel::instance();
        QTRY_VERIFY(publisher->connection()->connected());
        BroadcastModel::start_publish();
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
        Journal lookup;
        app::BroadcastApi* api = app::ApiModel::broadcast_api();
        api->add_event_listener(app::BroadcastApi::UPDATE_SUCCESS, &lookup, &Journal::on_event);
        api->add_event_listener(app::BroadcastApi::UPDATE_FAIL, &lookup, &Journal::on_event);
        const platform::rtmp::NetStream* stream = publisher->stream();
        api->update();
        QTRY_COMPARE(lookup.types, QStringList{app::BroadcastApi::UPDATE_SUCCESS});
        // A sync through the server after the lookup: any reconnect would have come first.
        QVERIFY(_site.site->set_onliners(QStringLiteral("demo"), 7));
        QTRY_COMPARE(BroadcastInfo::onliners, 7);
        QVERIFY(publisher->connection()->connected());
        QCOMPARE(publisher->stream(), stream);
        QVERIFY(stream->publishing());

        _site.site->drop_next(QStringLiteral("/broadcast/view/url/"));
        api->update();
        QTRY_COMPARE(lookup.types.size(), 2);
        QCOMPARE(lookup.types.last(), app::BroadcastApi::UPDATE_FAIL);
        QVERIFY(shell.shown_error().isEmpty());
        QVERIFY(publisher->connection()->connected());
        api->remove_event_listener(app::BroadcastApi::UPDATE_SUCCESS, &lookup, &Journal::on_event);
        api->remove_event_listener(app::BroadcastApi::UPDATE_FAIL, &lookup, &Journal::on_event);
        BroadcastModel::stop_publish();
    }

    void test_low_bandwidth_mode() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        platform::media::Camera* camera = app::Hardware::cam().get();
        QVERIFY(camera);
        BroadcastModel::set_low_bw(true);
        QCOMPARE(camera->limit_bytes_per_s(), BroadcastModel::LOW_BW);
        QCOMPARE(camera->quality(), 0);
        BroadcastModel::set_low_bw(false);
        QCOMPARE(camera->quality(), 95);
        QVERIFY(camera->limit_bytes_per_s() >= 10000 && camera->limit_bytes_per_s() <= 120000);
    }

    void test_no_reconnect_without_the_wish_to_publish() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        BroadcastModel* publisher = BroadcastModel::instance();
        QTRY_VERIFY(publisher->connection()->connected());
        _site.site->drop_rtmp_connections();
        QTRY_VERIFY(!publisher->connection()->connected());
        shell.clock.advance(15000);
        // Long enough for a reconnect started by those delays to have come through.
        QTest::qWait(500);
        QVERIFY(!publisher->connection()->connected());
        QCOMPARE(_site.site->rtmp_connections(), 0);
        BroadcastModel::start_publish();  // the wish brings it back, and publishing follows the connect
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
    }

    // The media server is down from the login on; the start pressed then
    // connects, and with the wish to publish each failure is retried 5000 ms
    // later until the server is back.
    void test_start_while_the_server_is_down_connects_and_retries() {
        Shell shell(QSize(960, 640));
        _site.site->stop_rtmp();
        QVERIFY(_site.log_in());
        BroadcastModel* publisher = BroadcastModel::instance();
        QTRY_VERIFY(app::ApiModel::broadcast_api()->server());
        QTest::qWait(300); // the first connect has failed
        QVERIFY(!publisher->connection()->connected());
        BroadcastModel::start_publish();
        QTest::qWait(300); // and so has the start's
        shell.clock.advance(5000);
        QTest::qWait(300); // a retry, refused too
        QString error;
        QVERIFY2(_site.site->start_rtmp(&error), qPrintable(error));
        shell.clock.advance(4999);
        QTest::qWait(300);
        QVERIFY(!publisher->connection()->connected());
        shell.clock.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(publisher->stream() && publisher->stream()->publishing(), 10000);
    }

    // The orientation goes to the viewers as a chat line: at creation when it
    // is not 0, and again whenever the viewer count changes.
    void test_angle_messages() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());  // the publisher is made with the angle 0
        app::BroadcastApi* lookup = app::ApiModel::broadcast_api();
        QTRY_VERIFY(lookup->chat());
        Journal chat;
        app::ChatModel::add_event_listener(app::ChatModel::ENABLED, &chat, &Journal::on_event);
        app::ChatModel::inst()->set_server(*lookup->chat());
        QTRY_COMPARE(chat.types, QStringList{app::ChatModel::ENABLED});
        // A line kept from the creation would have gone first on the connect.
        QVERIFY(say(QStringLiteral("первая")));
        QCOMPARE(room_lines(), QStringList{QStringLiteral("первая")});

        BroadcastModel::reset();
        BroadcastModel::send_angle(90);  // no publisher: only kept
        BroadcastModel::init();
        QVERIFY(say(QStringLiteral("после создания")));
        QStringList lines = room_lines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(is_angle_message(lines[1], 90));
        QCOMPARE(lines[2], QStringLiteral("после создания"));

        // The server's object is served once the publish names the broadcast.
        Journal events;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &events, &Journal::on_event);
        BroadcastModel::start_publish();
        QTRY_VERIFY(!events.types.isEmpty());  // the count as it was: no message
        for (const int count : {3, 5}) {
            events.types.clear();
            QVERIFY(_site.site->set_onliners(QStringLiteral("demo"), count));
            QTRY_COMPARE(BroadcastInfo::onliners, count);
            QCOMPARE(events.types, QStringList{BroadcastInfo::UPDATE});
        }
        // A sync that leaves the count alone.
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("title"), QStringLiteral("Закат")));
        QTRY_COMPARE(BroadcastInfo::title.value_or(QString()), QStringLiteral("Закат"));
        QVERIFY(say(QStringLiteral("конец")));
        lines = room_lines();
        QCOMPARE(lines.size(), 6);
        QVERIFY(is_angle_message(lines[3], 90));
        QVERIFY(is_angle_message(lines[4], 90));
        QVERIFY(lines[3] != lines[4]);  // a number of its own each time, bar a one-in-a-million draw
        QCOMPARE(lines[5], QStringLiteral("конец"));
    }

    // What the server's object reports, member by member; the UPDATE events
    // are those of the last sync.
    void test_sync_members_data() {
        const devsite::BroadcastConfig& b = *_site.config.user(QStringLiteral("demo"))->broadcast;
        QVERIFY(_site.config.rubric(b.rubric_id));
        const QString home = _site.config.rubric(b.rubric_id)->name;
        const QString first = _site.config.rubrics.first().name;
        QVERIFY(home != first);  // else the unknown name would change nothing to see
        QTest::addColumn<QJsonArray>("members");  // [name, value], set one after another
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("visible");
        QTest::addColumn<QString>("rubric");
        using State = app::OrbelBroadcastState;
        const auto pair = [](const char* name, const QJsonValue& value) {
            return QJsonArray{QString::fromLatin1(name), value};
        };
        QTest::newRow("passed, numbers") << QJsonArray{pair("moderated", 3), pair("password_set_by", 2)}
                                         << State::MODERATED_PASS << 2 << 0 << home;
        QTest::newRow("passed, texts") << QJsonArray{pair("moderated", "3"), pair("password_set_by", "2")}
                                       << State::MODERATED_PASS << 2 << 0 << home;
        QTest::newRow("password of the owner") << QJsonArray{pair("moderated", 3), pair("password_set_by", 1)}
                                               << State::MODERATED_GOOD << 1 << 0 << home;
        QTest::newRow("rubric unknown") << QJsonArray{pair("rubric_name", "Нет такой рубрики")}
                                        << State::MODERATED_GOOD << 1 << 0 << first;
        QTest::newRow("visible as text") << QJsonArray{pair("visible", "1")} << State::MODERATED_GOOD << 1 << 1
                                         << home;
        QTest::newRow("visible not a number") << QJsonArray{pair("visible", 1), pair("visible", "скрыта")}
                                              << State::MODERATED_GOOD << 1 << 0 << home;
    }
    void test_sync_members() {
        QFETCH(QJsonArray, members);
        QFETCH(int, updates);
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        app::OrbelRubrics::init();  // the shell loads it on its start-up timer
        QTRY_COMPARE(app::OrbelRubrics::rubric_count(), _site.config.rubrics.size());
        Journal events;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &events, &Journal::on_event);
        BroadcastModel::start_publish();
        QTRY_VERIFY(!events.types.isEmpty());  // the object as it was
        for (const QJsonValue& member : members) {
            events.types.clear();
            const QJsonArray m = member.toArray();
            QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), m[0].toString(), m[1]));
            // One sync's events come all at once.
            QTRY_VERIFY(!events.types.isEmpty());
        }
        QCOMPARE(events.types, QStringList(updates, BroadcastInfo::UPDATE));
        QTEST(BroadcastInfo::status, "status");
        QTEST(BroadcastInfo::visible, "visible");
        QVERIFY(BroadcastInfo::rubric);
        QTEST(BroadcastInfo::rubric->rubric_name(), "rubric");
    }

    // The share of the frames the camera is set to that it delivered in the
    // last second, while connected.
    void test_connection_quality() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        QTRY_VERIFY(BroadcastModel::instance()->connection()->connected());
        const std::shared_ptr<platform::media::Camera> camera = app::Hardware::cam();
        QCOMPARE(camera->fps(), app::Hardware::FPS);
        // The camera to ourselves: a stream would take off the frames it does not send.
        BroadcastModel::remove_cam();
        QObject user;
        camera->acquire(&user);
        // Delivered at one rate for a second, then set back to its own.
        for (const auto& [delivered, quality] : {std::pair{12, 75}, std::pair{20, 100}, std::pair{8, 50}}) {
            camera->set_mode(camera->width(), camera->height(), delivered);
            shell.clock.advance(1000);
            camera->set_mode(camera->width(), camera->height(), app::Hardware::FPS);
            QCOMPARE(camera->current_fps(), double(delivered));
            QCOMPARE(BroadcastModel::conn_quality(), quality);
        }
        BroadcastModel::stop_publish();  // closes the connection
        QCOMPARE(BroadcastModel::conn_quality(), 0);
        camera->release(&user);
        // The shell's start-up load of the catalogue, begun on virtual time, ends before the test does.
        QTRY_VERIFY(app::OrbelRubrics::rubric_count() > 0);
    }

private:
    // The texts that the chat room got from the broadcaster, in order.
    QStringList room_lines() const {
        const QString prefix = QStringLiteral("sendMess chat/%1 demo: ").arg(BroadcastInfo::id);
        QStringList lines;
        for (const QString& line : _site.site->rtmp_log())
            if (line.startsWith(prefix))
                lines.append(line.mid(prefix.size()));
        return lines;
    }
    // A line of our own through the chat; once the room has it, whatever was
    // sent before it on the connection is there too.
    bool say(const QString& text) {
        app::ChatModel::inst()->send_msg(text);
        return QTest::qWaitFor([&] { return room_lines().contains(text); }, 20000);
    }
    static bool is_angle_message(const QString& line, int angle) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        const double rnd = o.value(QStringLiteral("rnd")).toDouble(-1);
        return o.keys() == QStringList{QStringLiteral("angle"), QStringLiteral("rnd")} &&
               o.value(QStringLiteral("angle")) == QJsonValue(angle) && rnd >= 0 && rnd < 1000000 &&
               rnd == double(qint64(rnd));
    }

    SiteFixture _site;
};

QTEST_MAIN(TestBroadcastModel)
#include "tst_broadcast_model.moc"
