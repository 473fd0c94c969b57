// NetConnection, NetStream and SharedObject against a small server of the
// test's own (RtmpTestServer), well-behaved and not. Time-outs run on the
// virtual clock; the sockets are real and waited for with QTRY_*.
#include "RtmpTestServer.h"

#include "platform/VirtualClock.h"
#include "platform/rtmp/ChunkWriter.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetErrorEvent.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "platform/rtmp/SharedObject.h"
#include "platform/rtmp/SyncEvent.h"
#include "platform/rtmp/Transport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace platform::rtmp;
using platform::VirtualClock;

namespace {

// Everything a connection, stream or shared object says, in order.
class Recorder : public QObject {
public:
    // One entry per status event, pushed together with infos, so statuses[i] and infos[i] belong
    // to the same event.
    QStringList statuses;
    std::vector<Amf0Value> infos;
    QStringList io_errors;
    QStringList async_errors;
    // One entry per sync event, and changes gets its entry in the same call. syncs[1] is the
    // readable form of changes[1], which keeps the old values that the text leaves out.
    std::vector<QStringList> syncs;
    std::vector<std::vector<SyncChange>> changes;

    void on_status(NetStatusEvent& e) {
        statuses << e.code();
        infos.push_back(e.info());
    }
    void on_io_error(NetErrorEvent& e) { io_errors << e.text(); }
    void on_async_error(NetErrorEvent& e) { async_errors << e.text(); }
    // Turns each change into "code:name", or the bare code when the change names no property. A
    // clear is recorded as "clear" and a changed onliners as "change:onliners", so a whole event
    // can be compared with one QStringList.
    void on_sync(SyncEvent& e) {
        QStringList list;
        for (const SyncChange& c : e.change_list())
            list << (c.name.empty() ? c.code_text()
                                    : c.code_text() + QLatin1Char(':') + QString::fromStdString(c.name));
        syncs.push_back(list);
        changes.push_back(e.change_list());
    }
    // Registers for all four event types whatever the dispatcher is, so the same recorder type
    // serves connections, streams and shared objects. A test that wants to tell their statuses
    // apart uses a recorder for each.
    void listen(platform::EventDispatcher& d) {
        d.add_event_listener(NetStatusEvent::NET_STATUS, this, &Recorder::on_status);
        d.add_event_listener(NetErrorEvent::IO_ERROR, this, &Recorder::on_io_error);
        d.add_event_listener(NetErrorEvent::ASYNC_ERROR, this, &Recorder::on_async_error);
        d.add_event_listener(SyncEvent::SYNC, this, &Recorder::on_sync);
    }
};

const QString SUCCESS = QStringLiteral("NetConnection.Connect.Success");
const QString FAILED = QStringLiteral("NetConnection.Connect.Failed");
const QString CLOSED = QStringLiteral("NetConnection.Connect.Closed");

// Builds the full 12-byte RTMP chunk header by hand, so a test can announce lengths and types that
// a proper writer would not send. chunk0(8, 1000, 20) gives 08, 000000, 0003e8, 14, 00000000. The
// payload is the caller's to append, in whatever length it likes.
QByteArray chunk0(int csid, std::uint32_t length, int type, std::uint32_t stream = 0) {
    QByteArray h;
    // The top two bits of this byte are the header format and must stay 0 for the full form. That
    // holds for ids below 64. Ids 0 and 1 would announce a longer basic header, so callers use 2
    // and up.
    h.append(static_cast<char>(csid));
    h.append(QByteArray::fromHex("000000"));
    // Length is big-endian in three bytes, and the cast to char keeps the low eight bits of each
    // shift: 1000 becomes 00 03 e8.
    h.append(static_cast<char>(length >> 16))
        .append(static_cast<char>(length >> 8))
        .append(static_cast<char>(length));
    h.append(static_cast<char>(type));
    // The message stream id is the one little-endian field of the header, so its lowest byte goes
    // first.
    for (int i = 0; i < 4; ++i)
        h.append(static_cast<char>(stream >> (8 * i)));
    return h;
}

} // namespace

// Each slot builds its own server, connection and recorder, so no state passes from one test to
// the next. QTRY_* and qWait run the event loop for the real sockets but leave the virtual clock
// where it is. Only clock.advance() brings a time-out nearer, which is why the time-out tests let
// the bytes arrive first and move the clock afterwards.
class TestNetConnection : public QObject {
    Q_OBJECT

    // A connection that has connected to the server; the peer is the last one.
    bool connect_ok(NetConnection& conn, Recorder& rec, RtmpTestServer& server,
                    std::vector<Amf0Value> args = {}) {
        // Listening starts before connect() so that no status is missed. Callers of this helper
        // therefore don't call rec.listen(conn) themselves.
        rec.listen(conn);
        if (!conn.connect(server.url(), std::move(args)))
            return false;
        // Until our answers to the server's first words are out too.
        return QTest::qWaitFor([&] { return !rec.statuses.isEmpty(); }, 5000) &&
               rec.statuses.last() == SUCCESS && conn.connected() &&
               QTest::qWaitFor([&] { return conn.queued_bytes() == 0; }, 5000);
    }

private slots:
    void test_connect_sends_the_command_object_and_passes_success_through() {
        // Declared ahead of the server and the connection, so it is destroyed after them.
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        rec.listen(conn);
        // The second argument is what follows the command object in the connect command. A string
        // and a null are used to show that a null keeps its place in the list.
        QVERIFY(
            conn.connect(server.url(QStringLiteral("chat/room7")), {Amf0Value("sid-1"), Amf0Value::null()}));
        QTRY_COMPARE(rec.statuses, QStringList{SUCCESS});
        QVERIFY(conn.connected());
        QCOMPARE(conn.uri(), server.url(QStringLiteral("chat/room7")));

        // The server's record of what it received. The pointer is null if no such command came, so
        // it is checked before it is used.
        const CommandMessage* connect = server.peer()->command(QStringLiteral("connect"));
        QVERIFY(connect);
        QCOMPARE(connect->transaction_id, 1.0);
        const Amf0Value& o = connect->object;
        // The app is all of the path after the host and port, both segments of it, while tcUrl
        // repeats the address as it was given.
        QCOMPARE(o["app"].text(), QStringLiteral("chat/room7"));
        QCOMPARE(o["tcUrl"].text(), server.url(QStringLiteral("chat/room7")));
        QVERIFY(!o["flashVer"].text().isEmpty());
        QVERIFY(o["objectEncoding"] == Amf0Value(0));
        QVERIFY(o["fpad"] == Amf0Value(false));
        // Only the type of these three is pinned, so their values may change without breaking the
        // test. The name is passed as the message to tell which one failed.
        for (const char* name : {"capabilities", "audioCodecs", "videoCodecs"})
            QVERIFY2(o[name].is_number(), name);
        QVERIFY(connect->args == (std::vector<Amf0Value>{Amf0Value("sid-1"), Amf0Value::null()}));
        // The server's own info object, members it added included.
        QCOMPARE(rec.infos[0]["description"].text(), QStringLiteral("Connection succeeded."));
        QCOMPARE(rec.infos[0]["data"]["version"].text(), QStringLiteral("1,0,0,0"));
        // What the server's session has learnt about the size of the client's chunks. It matches
        // only if the client announced its own size on the wire as well as using it.
        QCOMPARE(server.peer()->session.peer_chunk_size(), NetConnection::CHUNK_SIZE);
    }

    // Rows for the slot of the same name without _data. Each gives the info object the server
    // refuses with and the code the listener must then see.
    void test_refusals_pass_the_servers_info_data() {
        QTest::addColumn<Amf0Value>("info");
        QTest::addColumn<QString>("code");
        QTest::newRow("rejected") << NetStatusEvent::make_info(
                                         QStringLiteral("NetConnection.Connect.Rejected"),
                                         QStringLiteral("error"))
                                  << "NetConnection.Connect.Rejected";
        Amf0Value chat =
            NetStatusEvent::make_info(QStringLiteral("Corvex.Chat.Error"), QStringLiteral("error"));
        // The description is an object here, not the usual string, with markup and non-ASCII text
        // two levels down. It has to come through unchanged.
        chat.set("description",
                 Amf0Value::object({{"error", Amf0Value::object({{"message", "<b>Нет сессии</b>"}})}}));
        QTest::newRow("the server's own code") << chat << "Corvex.Chat.Error";
        // An undefined value stands for a refusal without an info object. The connection then has
        // nothing to pass on and reports Rejected by itself.
        QTest::newRow("no info at all") << Amf0Value() << "NetConnection.Connect.Rejected";
    }
    void test_refusals_pass_the_servers_info() {
        QFETCH(Amf0Value, info);
        QFETCH(QString, code);
        VirtualClock clock;
        RtmpTestServer server;
        // Takes over the answer to connect. The true at the end keeps the server from giving its
        // usual one, while false for other commands leaves them to it.
        server.on_command = [&](RtmpTestServer::Peer& p, const CommandMessage& c, std::uint32_t) {
            if (c.name != QLatin1String("connect"))
                return false;
            std::vector<Amf0Value> args;
            // For the undefined row args stays empty, so the _error carries no info at all rather
            // than an undefined value.
            if (!info.is_undefined())
                args.push_back(info);
            // The answer repeats the transaction id of the connect command, which is how the
            // client knows what is being refused.
            server.send_command(
                p, CommandMessage{QStringLiteral("_error"), c.transaction_id, Amf0Value::null(), args});
            return true;
        };
        NetConnection conn;
        Recorder rec;
        rec.listen(conn);
        QVERIFY(conn.connect(server.url()));
        QTRY_COMPARE(rec.statuses, QStringList{code});
        if (code == QLatin1String("Corvex.Chat.Error"))
            QCOMPARE(rec.infos[0]["description"]["error"]["message"].text(),
                     QStringLiteral("<b>Нет сессии</b>"));
        QVERIFY(!conn.connected());
        // The client hangs up after a refusal; it doesn't leave the socket to the server.
        QTRY_VERIFY(server.peer()->closed);
        // One word per attempt: no Closed after a refusal.
        QTest::qWait(20);
        QCOMPARE(rec.statuses.size(), 1);
    }

    // A status that arrives on an established connection, with a code that isn't one of
    // NetConnection's own, reaches listeners whole and doesn't end the link.
    void test_server_status_on_the_connection_passes_through() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        Amf0Value info =
            NetStatusEvent::make_info(QStringLiteral("Corvex.Chat.Error"), QStringLiteral("error"));
        info.set("description", Amf0Value::object({{"error", Amf0Value::object({{"message", "x"}})}}));
        server.send_command(*server.peer(),
                            CommandMessage{QStringLiteral("onStatus"), 0, Amf0Value::null(), {info}});
        // The first status is the Success from connect_ok, so the server's own is at index 1.
        QTRY_COMPARE(rec.statuses.size(), 2);
        QCOMPARE(rec.statuses[1], QStringLiteral("Corvex.Chat.Error"));
        QVERIFY(rec.infos[1] == info);
        QVERIFY(conn.connected());
    }

    void test_calls_get_their_answers() {
        VirtualClock clock;
        RtmpTestServer server;
        // Returns false even for the commands it has answered, so connect still gets the server's
        // usual reply.
        server.on_command = [&](RtmpTestServer::Peer& p, const CommandMessage& c, std::uint32_t) {
            if (c.name == QLatin1String("add"))
                server.send_command(p, CommandMessage{QStringLiteral("_result"),
                                                      c.transaction_id,
                                                      Amf0Value::null(),
                                                      {c.args[0].number_value() + c.args[1].number_value()}});
            else if (c.name == QLatin1String("refuse"))
                server.send_command(p, CommandMessage{QStringLiteral("_error"),
                                                      c.transaction_id,
                                                      Amf0Value::null(),
                                                      {NetStatusEvent::make_info(QStringLiteral("No.Way"),
                                                                                 QStringLiteral("error"))}});
            return false;
        };
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        QList<double> results;
        QStringList statuses;
        // The first function gets the value of a _result, the second the info of an _error. One
        // responder can serve several calls because the transaction id, not the responder, ties an
        // answer to its call.
        auto responder = std::make_shared<const Responder>(
            [&](const Amf0Value& v) { results << v.number_value(); },
            [&](const Amf0Value& info) { statuses << info["code"].text(); });
        QVERIFY(conn.call(QStringLiteral("add"), responder, {2, 3}));
        QVERIFY(conn.call(QStringLiteral("refuse"), responder));
        // No responder means no answer is wanted, and the command goes out with transaction id 0.
        QVERIFY(conn.call(QStringLiteral("sendMess"), nullptr, {"sid-1", "hi"}));
        QTRY_COMPARE(results, QList<double>{5});
        QTRY_COMPARE(statuses, QStringList{"No.Way"});
        // This was the last command sent and the link keeps order, so once it has arrived the
        // other two are there to be looked up.
        QTRY_VERIFY(server.peer()->command(QStringLiteral("sendMess")));
        const auto* add = server.peer()->command(QStringLiteral("add"));
        const auto* refuse = server.peer()->command(QStringLiteral("refuse"));
        const auto* send = server.peer()->command(QStringLiteral("sendMess"));
        // Id 1 belongs to connect. Calls that want an answer take rising ids after it: a repeated
        // one would make two answers impossible to tell apart.
        QVERIFY(add->transaction_id > 1 && refuse->transaction_id > add->transaction_id);
        QCOMPARE(send->transaction_id, 0.0);
        QVERIFY(send->object.is_null());
        QVERIFY(send->args == (std::vector<Amf0Value>{"sid-1", "hi"}));
    }

    void test_call_when_not_connected_fails() {
        VirtualClock clock;
        NetConnection conn;
        Recorder rec;
        rec.listen(conn);
        // The failure is told twice, by the return value and by a status. The status is dispatched
        // inside call(), so it is compared without waiting.
        QVERIFY(!conn.call(QStringLiteral("sendMess"), nullptr, {"x"}));
        QCOMPARE(rec.statuses, QStringList{"NetConnection.Call.Failed"});
    }

    // Sends four calls from the server that differ in whether the method exists, whether it throws
    // and whether an answer is asked for. Then counts replies and asynchronous errors separately.
    void test_client_methods_are_called_by_the_server() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        std::vector<Amf0Value> drawn;
        // Methods are set before connecting, so they are in place for whatever the server calls
        // first.
        conn.set_client_method(QStringLiteral("drawMessage"), [&](const std::vector<Amf0Value>& args) {
            drawn.push_back(args.empty() ? Amf0Value() : args[0]);
            return Amf0Value();
        });
        conn.set_client_method(QStringLiteral("twice"), [](const std::vector<Amf0Value>& args) {
            return Amf0Value(args.at(0).number_value() * 2);
        });
        // The return type has to be written out: a body that only throws would be deduced as void,
        // which can't be turned into an Amf0Value.
        conn.set_client_method(QStringLiteral("throws"), [](const std::vector<Amf0Value>&) -> Amf0Value {
            throw std::runtime_error("bad handler");
        });
        QVERIFY(connect_ok(conn, rec, server));
        RtmpTestServer::Peer& p = *server.peer();
        // The text holds character entities on purpose. The comparison with drawn[0] further down
        // fails if anything on the way decodes them.
        const Amf0Value line = Amf0Value::object(
            {{"id0",
              Amf0Value::object({{"text", "&lt;hi&gt;"}, {"owner", true}, {"nick", "N"}, {"login", "n"}})}});
        // Transaction id 0 asks for no answer, 7 and 8 do. So twice gives a _result for 7, nothere
        // an _error for 8 as well as an asynchronous error, and throws an asynchronous error only.
        server.send_command(p, CommandMessage{QStringLiteral("drawMessage"), 0, Amf0Value::null(), {line}});
        server.send_command(p, CommandMessage{QStringLiteral("twice"), 7, Amf0Value::null(), {21}});
        server.send_command(p, CommandMessage{QStringLiteral("nothere"), 8, Amf0Value::null(), {}});
        server.send_command(p, CommandMessage{QStringLiteral("throws"), 0, Amf0Value::null(), {}});
        QTRY_COMPARE(drawn.size(), std::size_t(1));
        QVERIFY(drawn[0] == line);
        QTRY_COMPARE(rec.async_errors.size(), 2);
        QVERIFY(rec.async_errors[0].contains(QStringLiteral("nothere")));
        QVERIFY(rec.async_errors[1].contains(QStringLiteral("bad handler")));
        // Both kinds are added up so that the wait ends when both replies are in. The loop below
        // then checks which id got which.
        QTRY_COMPARE(p.command_names().count(QStringLiteral("_result")) +
                         p.command_names().count(QStringLiteral("_error")),
                     2);
        // The _result must be for id 7 with 21 * 2 = 42, and the _error for id 8. A reply to
        // either of the calls with id 0 would fail here.
        for (const CommandMessage& c : p.commands) {
            if (c.name == QLatin1String("_result"))
                QVERIFY(c.transaction_id == 7 && c.first_arg() == Amf0Value(42));
            if (c.name == QLatin1String("_error"))
                QCOMPARE(c.transaction_id, 8.0);
        }
        // Neither an unknown method nor a throwing one costs the connection.
        QVERIFY(conn.connected());
    }

    void test_address_that_is_no_rtmp_address() {
        NetConnection conn;
        Recorder rec;
        rec.listen(conn);
        // A wrong scheme is refused before any socket work. connect() returns false and the reason
        // is in connect_error(), not in an event.
        QVERIFY(!conn.connect(QStringLiteral("http://127.0.0.1/live")));
        QVERIFY(!conn.connect_error().isEmpty());
        // Gives a status that was merely queued the time to appear, so the empty list means that
        // none was sent.
        QTest::qWait(10);
        QVERIFY(rec.statuses.isEmpty());
    }

    void test_refused_port_fails() {
        VirtualClock clock;
        // Port 0 lets the system choose a free port. Closing the probe then leaves a number on
        // which nobody is listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        NetConnection conn;
        Recorder rec;
        rec.listen(conn);
        // The address is well formed, so connect() returns true. The refusal comes later from the
        // socket, as one Failed status and one I/O error.
        QVERIFY(conn.connect(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port)));
        QTRY_COMPARE(rec.statuses, QStringList{FAILED});
        QCOMPARE(rec.io_errors.size(), 1);
    }

    // The mode travels as an int, which QTest columns take without registering the enum.
    // needs_time marks the rows where the server stays quiet and only the time-out can end the
    // attempt.
    void test_faults_while_connecting_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("needs_time");
        QTest::newRow("closes mid-handshake") << int(RtmpTestServer::Mode::CLOSE_AFTER_HELLO) << false;
        QTest::newRow("another handshake version") << int(RtmpTestServer::Mode::WRONG_VERSION) << false;
        QTest::newRow("says nothing") << int(RtmpTestServer::Mode::SILENT) << true;
        QTest::newRow("no answer to connect") << int(RtmpTestServer::Mode::NO_CONNECT_ANSWER) << true;
    }
    void test_faults_while_connecting() {
        QFETCH(int, mode);
        QFETCH(bool, needs_time);
        VirtualClock clock;
        RtmpTestServer server;
        server.mode = static_cast<RtmpTestServer::Mode>(mode);
        NetConnection conn;
        Recorder rec;
        rec.listen(conn);
        QVERIFY(conn.connect(server.url()));
        if (needs_time) {
            // Let the server take the bytes it will never answer.
            QTRY_VERIFY(server.peer_count() == 1);
            // Real time, in which the handshake bytes can travel. The virtual clock stands still
            // meanwhile, so none of the time-out is used up.
            QTest::qWait(30);
            // Pins the limit to the millisecond: nothing may be said one short of it, and the next
            // millisecond ends the attempt.
            clock.advance(NetConnection::CONNECT_TIMEOUT_MS - 1);
            QVERIFY(rec.statuses.isEmpty());
            clock.advance(1);
        }
        QTRY_COMPARE(rec.statuses, QStringList{FAILED});
        // All four faults look the same from outside: one Failed, one I/O error, and the socket
        // closed from the client's side.
        QCOMPARE(rec.io_errors.size(), 1);
        QVERIFY(!conn.connected());
        QTRY_VERIFY(server.peer()->closed);
    }

    // Each row is raw input for a live link and a piece of the error text it must cause, so that
    // the link is seen to close for the right reason.
    void test_bad_input_after_connect_closes_the_link_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The first byte, 7f, has format bits 01 and chunk stream 63. That short form relies on an
        // earlier header on the same stream, and there has been none.
        QTest::newRow("garbage") << QByteArray::fromHex("7fdeadbeefdeadbeefdeadbeef") << "without a header";
        // The header alone announces 16777215 bytes and no payload follows. The length must be
        // refused as soon as it is read, before the client waits for the data or stores it.
        QTest::newRow("message over the cap") << chunk0(3, 0xffffff, 20) << "over the cap";
        // Type 1 on chunk stream 2 sets the chunk size, and the four zero bytes make it 0. With
        // that size no later message could ever be completed.
        QTest::newRow("chunk size 0") << chunk0(2, 4, 1) + QByteArray(4, 0) << "out of range";
        // The payload is a string marker, a length of 00ff and a single byte, so the string claims
        // 255 bytes where one is left. The chunk itself is in order; it is the AMF reading that
        // fails.
        QTest::newRow("a command that is no AMF")
            << chunk0(3, 4, 20) + QByteArray::fromHex("0200ff61") << "command";
        // The same trick one layer up: the name of the shared object claims 255 bytes and one
        // follows.
        QTest::newRow("a shared object that is no shared object")
            << chunk0(3, 3, 19) + QByteArray::fromHex("00ff61") << "shared object";
    }
    void test_bad_input_after_connect_closes_the_link() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        // The session of the test server speaks 4096-byte chunks; these bytes go
        // raw on new chunk streams or as whole small messages.
        server.send_raw(*server.peer(), bytes);
        // Once Success has been said the end is Closed, not Failed. The reason is in the one I/O
        // error.
        QTRY_COMPARE(rec.statuses, (QStringList{SUCCESS, CLOSED}));
        QCOMPARE(rec.io_errors.size(), 1);
        QVERIFY2(rec.io_errors[0].contains(error), qPrintable(rec.io_errors[0]));
        QVERIFY(!conn.connected());
        QTRY_VERIFY(server.peer()->closed);
    }

    // The stall limit counts only while a message is partly received, and it counts from the last
    // bytes that came, not from the start of the message.
    void test_a_stall_in_the_middle_of_a_message_closes_the_link() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        // Idle, nothing under way: time alone ends nothing.
        clock.advance(10 * NetConnection::STALL_TIMEOUT_MS);
        QVERIFY2(conn.connected(), qPrintable(rec.io_errors.join(QLatin1Char(';'))));

        // A status, then the start of a 1000-byte message that never ends.
        RtmpTestServer::Peer& p = *server.peer();
        // The message goes into the server's session but not yet to the socket. take_output()
        // below fetches its bytes, so they can be sent in one piece with the unfinished chunk.
        p.session.send(CommandMessage{
            QStringLiteral("onStatus"),
            0,
            Amf0Value::null(),
            {NetStatusEvent::make_info(QStringLiteral("Some.Status"), QStringLiteral("status"))}}
                           .message(0, 3));
        // Status first, then a header for 1000 bytes with only 10 of them. When the status shows
        // up the client has read at least that far, and 990 bytes are still owed.
        server.send_raw(p, p.session.take_output() + chunk0(8, 1000, 20) + QByteArray(10, 'x'));
        QTRY_COMPARE(rec.statuses.size(), 2);
        QTest::qWait(20);
        clock.advance(NetConnection::STALL_TIMEOUT_MS - 100);
        // More of it comes: that is progress, and the count starts again.
        server.send_raw(p, QByteArray(10, 'y'));
        // The new bytes must be read before the clock moves on. Otherwise the next step would
        // bring the silence to nearly twice the limit and the link would close early.
        QTest::qWait(50);
        // Now 2 * STALL_TIMEOUT_MS - 200 since the message began but only STALL_TIMEOUT_MS - 100
        // since its last bytes, so the link must still be up. The 100 below complete the limit.
        clock.advance(NetConnection::STALL_TIMEOUT_MS - 100);
        QVERIFY(conn.connected());
        clock.advance(100);
        // Compared without waiting, since the time-out fires inside clock.advance().
        QCOMPARE(rec.statuses.last(), CLOSED);
        QCOMPARE(rec.io_errors.size(), 1);
        QVERIFY(rec.io_errors[0].contains(QStringLiteral("no progress")));
    }

    void test_close_says_closed_once() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        conn.close();
        // The second call finds the link already closed and must add no status.
        conn.close();
        // Closed is dispatched from within close(), so there is nothing to wait for. Closing on
        // request isn't an error either, hence the empty io_errors below.
        QCOMPARE(rec.statuses, (QStringList{SUCCESS, CLOSED}));
        QTRY_VERIFY(server.peer()->closed);
        QVERIFY(rec.io_errors.isEmpty());
    }

    void test_peer_close_after_connect_says_closed() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        // The server ends the link this time. Before Success the same event would be a Failed;
        // after it, it is a Closed.
        server.drop(*server.peer());
        QTRY_COMPARE(rec.statuses, (QStringList{SUCCESS, CLOSED}));
        QVERIFY(!conn.connected());
    }

    // The socket under the connection hands what is written to the system at
    // once: a frame does not wait for the event loop's next turn. The peer
    // here reads without the writer's event loop running.
    void test_transport_writes_reach_the_system_at_once() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Transport transport;
        bool connected = false;
        QObject::connect(&transport, &Transport::connected, [&connected] { connected = true; });
        transport.connect_to(QStringLiteral("127.0.0.1"), server.serverPort());
        // Waits for both ends: the client's signal may come before or after the server has the
        // connection queued, and the next line needs it there.
        QTRY_VERIFY(connected && server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();

        const QByteArray bytes(20000, 'x');
        transport.write(bytes);
        // No event loop has run since write(), so a count of 0 means that write() itself passed
        // everything on.
        QCOMPARE(transport.bytes_to_write(), 0);
        QCOMPARE(transport.bytes_written(), std::uint64_t(bytes.size()));
        QByteArray got;
        // waitForReadyRead() blocks on the peer's socket alone and doesn't turn the event loop. If
        // bytes were still held back in the transport, the wait would run out after 2000 ms and
        // the comparison below would fail.
        while (got.size() < bytes.size() && peer->waitForReadyRead(2000))
            got += peer->readAll();
        QCOMPARE(got, bytes);
    }

    // Calls connect() from inside the dispatch of Closed, while the connection is still in the
    // middle of telling its listeners. The new attempt must survive the rest of that dispatch.
    void test_a_listener_may_reconnect_from_a_status() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        int attempts = 0;
        // A local class can't reach the variables of the function around it, so the work is in a
        // std::function whose lambda captures them.
        struct Again : QObject {
            std::function<void(NetStatusEvent&)> f;
            void on(NetStatusEvent& e) { f(e); }
        } again;
        again.f = [&](NetStatusEvent& e) {
            // The count goes up only on a Closed, and only the first one reconnects. Without it
            // each later Closed would start yet another attempt.
            if (e.code() == CLOSED && ++attempts == 1)
                conn.connect(server.url());
        };
        conn.add_event_listener(NetStatusEvent::NET_STATUS, &again, &Again::on);
        QVERIFY(connect_ok(conn, rec, server));
        server.drop(*server.peer());
        QTRY_COMPARE(rec.statuses, (QStringList{SUCCESS, CLOSED, SUCCESS}));
        // Two peers show that the second Success came over a new socket.
        QCOMPARE(server.peer_count(), 2);
    }

    void test_ping_and_acknowledgements_are_answered() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        RtmpTestServer::Peer& p = *server.peer();
        // The server announced a window of 5000000 at connect; ask for a small one.
        p.session.send_window_ack_size(1000);
        // The number is arbitrary; the client has to send the same one back in its ping response.
        p.session.send(ControlMessages::ping_request(777));
        // Filler for the acknowledgements. Five messages with 500 characters in each make more
        // than 2500 bytes, which passes the window of 1000 at least twice, hence the 2000 expected
        // at the end.
        for (int i = 0; i < 5; ++i)
            p.session.send(
                CommandMessage{QStringLiteral("onStatus"),
                               0,
                               Amf0Value::null(),
                               {NetStatusEvent::make_info(QStringLiteral("Some.Status"), QString(500, 'l'))}}
                    .message(0, 3));
        server.send_raw(p, p.session.take_output());
        // One Success and the five statuses, so all of the filler has been read.
        QTRY_COMPARE(rec.statuses.size(), 6);
        QTRY_VERIFY(!p.user_controls.empty());
        QCOMPARE(p.user_controls[0].event, ControlMessages::PING_RESPONSE);
        QCOMPARE(p.user_controls[0].value, 777u);
        QTRY_VERIFY(p.session.peer_acknowledged() >= 2000);
    }

    void test_publish_sequence() {
        VirtualClock clock;
        RtmpTestServer server;
        // Confirms a publish that arrives on message stream 1. False is returned throughout, so
        // createStream still gets its usual answer, without which the client would never have a
        // stream to publish on.
        server.on_command = [&](RtmpTestServer::Peer& p, const CommandMessage& c, std::uint32_t stream_id) {
            if (c.name == QLatin1String("publish") && stream_id == 1)
                server.send_command(
                    p,
                    CommandMessage{QStringLiteral("onStatus"),
                                   0,
                                   Amf0Value::null(),
                                   {NetStatusEvent::make_info(QStringLiteral("NetStream.Publish.Start"),
                                                              QStringLiteral("status"))}},
                    1);
            return false;
        };
        NetConnection conn;
        Recorder rec, stream_rec;
        QVERIFY(connect_ok(conn, rec, server));
        NetStream stream(&conn);
        stream_rec.listen(stream);
        // Publish before the server has given the stream: it waits for it.
        QVERIFY(stream.publish(QStringLiteral("cam1")));
        QTRY_COMPARE(stream_rec.statuses, QStringList{"NetStream.Publish.Start"});
        QCOMPARE(stream.stream_id(), 1u);
        RtmpTestServer::Peer& p = *server.peer();
        // The order is the point: createStream goes out alone, and the three commands that
        // announce the publication follow once its answer has brought the stream id.
        QCOMPARE(p.command_names(),
                 (QStringList{"connect", "createStream", "releaseStream", "FCPublish", "publish"}));
        QVERIFY(p.command(QStringLiteral("publish"))->args == (std::vector<Amf0Value>{"cam1", "live"}));
        QVERIFY(p.command(QStringLiteral("FCPublish"))->args == (std::vector<Amf0Value>{"cam1"}));

        QVERIFY(stream.send_meta_data(Amf0Value::ecma_array({{"width", 360}, {"height", 240}})));
        QVERIFY(stream.send_video(0, QByteArray::fromHex("1700000000")));
        QVERIFY(stream.send_audio(23, QByteArray::fromHex("af00")));
        // A large payload, to show that a message cut into chunks arrives in one piece again.
        QVERIFY(stream.send_video(62, QByteArray(20000, 'v')));
        // The last message sent has timestamp 62. Order is kept on the link, so when it is there
        // the three before it are too.
        QTRY_COMPARE(p.messages.back().timestamp_ms, 62u);
        std::vector<RtmpMessage> media;
        // The server's list also holds the commands and whatever came on stream 0. What is left
        // after the filter is the metadata, a video, an audio and a video message, in the order of
        // sending.
        for (const RtmpMessage& m : p.messages)
            if (m.stream_id == 1 && m.type != message_type::COMMAND_AMF0)
                media.push_back(m);
        QCOMPARE(media.size(), std::size_t(4));
        DataMessage meta;
        QVERIFY(DataMessage::parse(media[0], meta));
        // The metadata goes out wrapped: @setDataFrame is the handler, the name onMetaData its
        // first value and the array its second.
        QCOMPARE(meta.handler, QStringLiteral("@setDataFrame"));
        QVERIFY(meta.values[0] == Amf0Value("onMetaData"));
        QVERIFY(meta.values[1]["width"] == Amf0Value(360));
        QCOMPARE(media[1].type, message_type::VIDEO);
        QCOMPARE(media[2].type, message_type::AUDIO);
        QCOMPARE(media[2].timestamp_ms, 23u);
        QCOMPARE(media[3].payload, QByteArray(20000, 'v'));

        stream.close();
        // Closing takes the publication back by name and then deletes the stream by its id, 1.
        // From then on the stream refuses media.
        QTRY_VERIFY(p.command(QStringLiteral("deleteStream")));
        QVERIFY(p.command(QStringLiteral("FCUnpublish"))->args == (std::vector<Amf0Value>{"cam1"}));
        QVERIFY(p.command(QStringLiteral("deleteStream"))->args == (std::vector<Amf0Value>{1}));
        QVERIFY(!stream.send_audio(100, QByteArray("x")));
    }

    void test_stream_refused_by_the_server() {
        VirtualClock clock;
        RtmpTestServer server;
        // Only createStream is taken over and refused, with no info object. The connection itself
        // stays as it is.
        server.on_command = [&](RtmpTestServer::Peer& p, const CommandMessage& c, std::uint32_t) {
            if (c.name != QLatin1String("createStream"))
                return false;
            server.send_command(
                p, CommandMessage{QStringLiteral("_error"), c.transaction_id, Amf0Value::null(), {}});
            return true;
        };
        NetConnection conn;
        Recorder rec, stream_rec;
        QVERIFY(connect_ok(conn, rec, server));
        NetStream stream(&conn);
        stream_rec.listen(stream);
        // True because the command is only waiting for its stream. The refusal comes later as a
        // NetStream.Failed on the stream, and the waiting publish is dropped, not sent.
        QVERIFY(stream.publish(QStringLiteral("cam1")));
        QTRY_COMPARE(stream_rec.statuses, QStringList{"NetStream.Failed"});
        QVERIFY(!server.peer()->command(QStringLiteral("publish")));
        QVERIFY(!stream.send_video(0, QByteArray("x")));
    }

    void test_queued_media_is_told_while_the_link_is_slow() {
        VirtualClock clock;
        RtmpTestServer server;
        NetConnection conn;
        Recorder rec;
        QVERIFY(connect_ok(conn, rec, server));
        NetStream stream(&conn);
        QVERIFY(stream.publish(QStringLiteral("cam1")));
        // Media needs a stream id, so the server must have given one before its reading is paused.
        QTRY_VERIFY(stream.stream_id() == 1);
        RtmpTestServer::Peer& p = *server.peer();
        server.pause_reading(p);
        // Send until the stream refuses: the kernel's buffers fill, then ours.
        const QByteArray frame(64 * 1024, 'f');
        std::uint32_t ts = 0;
        bool refused = false;
        // The bound ends the loop even if nothing is ever refused: 2000 frames of 64 KiB are 125
        // MiB. The timestamps are 40 ms apart.
        for (int i = 0; i < 2000 && !refused; ++i, ts += 40) {
            refused = !stream.send_video(ts, frame);
            // A turn of the event loop every eighth frame lets the socket do its part while the
            // queue grows.
            if (i % 8 == 0)
                QCoreApplication::processEvents();
        }
        QVERIFY(refused);
        QVERIFY(stream.queued_bytes() > NetStream::MAX_QUEUED_BYTES);
        const std::uint32_t queued_ms = stream.queued_media_ms();
        QVERIFY(queued_ms > 0);
        // ts has moved 40 past the refused frame by now, so it is an upper limit for the span of
        // media that can be waiting.
        QVERIFY(queued_ms <= ts);
        // The peer reads again: all of it drains.
        server.resume_reading(p);
        // Longer than the usual five seconds of QTRY, as everything in the kernel's buffers and in
        // the queue has to pass first.
        QTRY_VERIFY_WITH_TIMEOUT(stream.queued_bytes() == 0, 20000);
        QTRY_COMPARE(stream.queued_media_ms(), 0u);
        QVERIFY(stream.send_video(ts, frame));
    }

    void test_shared_object_syncs_and_reconnects() {
        VirtualClock clock;
        RtmpTestServer server;
        int generation = 0;
        // Plays the server's part of a shared object: a USE is answered with success and the full
        // data. generation counts the uses, so the first gets title "A" and onliners 1, the second
        // "B" and 2, and the values tell which link they came over.
        server.on_shared_object = [&](RtmpTestServer::Peer& p, const SharedObjectMessage& m) {
            using T = SharedObjectEvent::Type;
            // Anything else, such as the RELEASE near the end, gets no answer and isn't counted.
            if (m.events.empty() || m.events[0].type != T::USE)
                return;
            ++generation;
            SharedObjectMessage answer{
                m.name,
                1,
                false,
                {{T::USE_SUCCESS, {}, {}},
                 {T::CHANGE,
                  {{"objData", Amf0Value::object({{"title", generation == 1 ? "A" : "B"}})},
                   {"onliners", generation}},
                  {}}}};
            server.send(p, answer.message());
        };
        NetConnection conn;
        Recorder rec, so_rec;
        rec.listen(conn);
        QVERIFY(conn.connect(server.url()));

        // Name and address together identify an object. The same pair gives the same object again,
        // another app gives another object, and a true third argument or a malformed address gives
        // null.
        auto so = SharedObject::get_remote(QStringLiteral("broadcastSyncData"), conn.uri());
        QVERIFY(so);
        QCOMPARE(SharedObject::get_remote(QStringLiteral("broadcastSyncData"), conn.uri()), so);
        QVERIFY(SharedObject::get_remote(QStringLiteral("broadcastSyncData"),
                                         server.url(QStringLiteral("other"))) != so);
        QVERIFY(!SharedObject::get_remote(QStringLiteral("broadcastSyncData"), conn.uri(), true));
        QVERIFY(!SharedObject::get_remote(QStringLiteral("x"), QStringLiteral("not an address")));
        so_rec.listen(*so);
        // Connected over a connection still connecting: it asks once connected.
        QVERIFY(so->connect(&conn));
        QTRY_COMPARE(so_rec.syncs.size(), std::size_t(1));
        // The success of a USE counts as a clear, put before the changes that come with it. A
        // listener can rebuild its view from this one event.
        QCOMPARE(so_rec.syncs[0], (QStringList{"clear", "change:objData", "change:onliners"}));
        QCOMPARE(so->data()["objData"]["title"].text(), QStringLiteral("A"));
        QVERIFY(so->synced());

        using T = SharedObjectEvent::Type;
        RtmpTestServer::Peer& p = *server.peer();
        server.send(
            p, SharedObjectMessage{so->name(), 2, false, {{T::CHANGE, {{"onliners", 5}}, {}}}}.message());
        QTRY_COMPARE(so_rec.syncs.size(), std::size_t(2));
        QCOMPARE(so_rec.syncs[1], QStringList{"change:onliners"});
        // The value replaced is the 1 of the first generation, which shows that the old value is
        // taken before the new one is stored.
        QVERIFY(so_rec.changes[1][0].old_value == Amf0Value(1));
        server.send(
            p, SharedObjectMessage{so->name(), 3, false, {{T::REMOVE, {{"objData", {}}}, {}}}}.message());
        QTRY_COMPARE(so_rec.syncs.size(), std::size_t(3));
        // A property the server removes is reported as "delete", with its name.
        QCOMPARE(so_rec.syncs[2], QStringList{"delete:objData"});
        server.send(p, SharedObjectMessage{so->name(), 4, false, {{T::CLEAR, {}, {}}}}.message());
        QTRY_COMPARE(so_rec.syncs.size(), std::size_t(4));
        QCOMPARE(so_rec.syncs[3], QStringList{"clear"});
        QCOMPARE(so->data().size(), std::size_t(0));
        // Puts something back after the clear, so that there is data to be kept when the link
        // drops.
        server.send(
            p, SharedObjectMessage{so->name(), 5, false, {{T::CHANGE, {{"onliners", 9}}, {}}}}.message());
        QTRY_COMPARE(so_rec.syncs.size(), std::size_t(5));

        // The link drops: the data stays until the next link brings its own.
        server.drop(p);
        QTRY_VERIFY(!conn.connected());
        QVERIFY(so->data()["onliners"] == Amf0Value(9));
        // The data is still readable but no longer counts as current until another link has
        // brought its own.
        QVERIFY(!so->synced());
        NetConnection conn2;
        Recorder rec2;
        QVERIFY(connect_ok(conn2, rec2, server));
        QVERIFY(so->connect(&conn2));
        QTRY_COMPARE(so_rec.syncs.size(), std::size_t(6));
        // The clear comes first again, so the 9 kept from the old link can't mix with the new
        // data. The second generation then gives "B" and 2.
        QCOMPARE(so_rec.syncs[5], (QStringList{"clear", "change:objData", "change:onliners"}));
        QCOMPARE(so->data()["objData"]["title"].text(), QStringLiteral("B"));
        QVERIFY(so->data()["onliners"] == Amf0Value(2));

        // clear() leaves the server's object and empties the data; remove() also
        // makes the next get a new object.
        so->clear();
        QCOMPARE(so->data().size(), std::size_t(0));
        // server.peer() is now the peer of the second connection. It has had two shared object
        // messages, the USE and then the RELEASE that clear() sent.
        QTRY_VERIFY(server.peer()->shared_objects.size() == 2);
        QCOMPARE(server.peer()->shared_objects[1].events[0].type, T::RELEASE);
        so->remove();
        QVERIFY(SharedObject::get_remote(QStringLiteral("broadcastSyncData"), conn.uri()) != so);
    }
};

// Runs the slots under a QCoreApplication: the sockets need an event loop, but no window system is
// called for.
QTEST_GUILESS_MAIN(TestNetConnection)
#include "tst_net_connection.moc"
