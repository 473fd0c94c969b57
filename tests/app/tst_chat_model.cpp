// The chat connection model against the stand-in chat server, after a real
// login through the site; the reconnect timer on virtual time.
#include "Log.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/TextUtils.h"

#include "devsite/rtmp/ChatApp.h"
#include "platform/IllegalOperationError.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"

#include <QTcpSocket>
#include <QTest>

#include "Shell.h"
#include "SiteFixture.h"

using app::ChatEvent;
using app::ChatModel;
using app::TextUtils;
using platform::amf::Value;

namespace {

// Every event of the model, with the virtual time it came at.
class ChatJournal : public QObject {
public:
    // Listens to all five event types of the model, so comparing the list of types also proves
    // that no other of these events came. Events raised before construction are missed, which is
    // why the tests create the journal first.
    explicit ChatJournal(const platform::VirtualClock& clock) : _clock(clock) {
        for (const QString& t : {ChatModel::ENABLED, ChatModel::DISABLED, ChatModel::CORVEX_ERROR,
                                 ChatModel::INPUT, ChatModel::TEXT})
            ChatModel::add_event_listener(t, this, &ChatJournal::on_event);
    }
    // Adds one entry to each of the three lists, so the same index in them always means the same
    // event.
    void on_event(ChatEvent& e) {
        types.append(e.type());
        messes.push_back(e.mess());
        times.append(_clock.now_ms());
    }
    // The lines passed on, as the user reads them.
    QStringList inputs() const {
        // The text is converted twice because it arrives escaped twice: "&amp;lt;" becomes "&lt;"
        // on the first pass and "<" on the second.
        QStringList texts;
        for (std::size_t i = 0; i < messes.size(); ++i)
            if (types[qsizetype(i)] == ChatModel::INPUT)
                texts.append(TextUtils::convert_to_special_chars(
                    TextUtils::convert_to_special_chars(messes[i]["id0"]["text"].text())));
        return texts;
    }
    QStringList types;
    std::vector<Value> messes;
    QList<qint64> times;

private:
    // Held by reference: a journal must not outlive the shell that owns the clock.
    const platform::VirtualClock& _clock;
};

// Collects connection status codes for the probe connection in settle().
class Statuses : public QObject {
public:
    void on_status(platform::rtmp::NetStatusEvent& e) { codes.append(e.code()); }
    QStringList codes;
};

} // namespace

// The tests share one site, one login and the single ChatModel instance. init() and cleanup()
// bring the logs, the model and the server back to a known state around each test, so tests can
// run in any order.
class TestChatModel : public QObject {
    Q_OBJECT

    SiteFixture _site;
    // A pointer, so that it can be created after the site has started and destroyed before the
    // models are reset.
    std::unique_ptr<Shell> _shell;
    // The full chat address as the broadcast lookup returned it; enable() hands it to the model.
    QString _address;
    // The last part of the address, "chat/" and the broadcast id, in the form in which the
    // server's log names the room.
    QString _room;

    devsite::Site& site() { return *_site.site; }
    platform::VirtualClock& clock() { return _shell->clock; }

    // The chat lines that reached the server, in order, as its log has them. The log is cleared
    // before each test, so earlier tests do not show up.
    QStringList sent() const {
        QStringList lines;
        for (const QString& line : _site.site->rtmp_log())
            if (line.startsWith(QLatin1String("sendMess ")))
                lines.append(line);
        return lines;
    }
    // Counts connects to the chat room only; the probes of settle() go to "live" and do not
    // disturb the number.
    int chat_connects() const {
        int n = 0;
        for (const QString& line : _site.site->rtmp_log())
            n += line.startsWith(QStringLiteral("connect ") + _room) ? 1 : 0;
        return n;
    }
    // The log line expected for a message of the logged-in user: the room, the login the server
    // connected with the session, then the text.
    QString sent_line(const QString& text) const {
        return QStringLiteral("sendMess %1 demo: %2").arg(_room, text);
    }

    // Whatever the model set going on the sockets before this has been served by now.
    void settle() {
        platform::rtmp::NetConnection probe;
        Statuses statuses;
        probe.add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, &statuses, &Statuses::on_status);
        // Opened after the model's own traffic, so its success shows that the server has had its
        // turn with what came before. That lets a test claim that something did not happen.
        probe.connect(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(site().rtmp_port()));
        QTRY_COMPARE(statuses.codes, QStringList{QStringLiteral("NetConnection.Connect.Success")});
        probe.close();
    }
    // The same while the listener is stopped: a refused connect of our own.
    void settle_refused() {
        QTcpSocket probe;
        // With no listener a successful connect can't serve as the signal, so the refusal of this
        // later attempt takes its place.
        probe.connectToHost(QHostAddress::LocalHost, site().rtmp_port());
        QTRY_COMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
    }
    void enable(ChatJournal& journal) {
        // The journal may already hold events, so the check looks at the first one added after
        // this point.
        const qsizetype before = journal.types.size();
        ChatModel::inst()->set_server(_address);
        QTRY_VERIFY(journal.types.size() > before);
        QCOMPARE(journal.types.at(before), ChatModel::ENABLED);
    }

private slots:
    void initTestCase() {
        // The site has to run first, as the login and the broadcast lookup below are answered by
        // it.
        QVERIFY(_site.start());
        _shell = std::make_unique<Shell>(QSize(960, 640));
        app::ApiModel::login(QStringLiteral("demo"), QStringLiteral("demo12345"));
        // The login is answered asynchronously; the id stays -1 until the broadcast data has come
        // in.
        QTRY_VERIFY(app::BroadcastInfo::id != -1);
        QVERIFY(app::OrbelApi::sid());
        app::BroadcastApi* lookup = app::ApiModel::broadcast_api();
        lookup->update();
        QTRY_VERIFY(lookup->chat().has_value());
        _address = *lookup->chat();
        _room = QStringLiteral("chat/%1").arg(app::BroadcastInfo::id);
        // The log helpers match on the room name, so this makes sure that the address handed to
        // the model leads to that same room.
        QVERIFY(_address.endsWith(_room));
        // The publisher that the login brought up would send angle messages of its own.
        app::BroadcastModel::reset();
        ChatModel::reset_for_tests();
    }
    // Both logs start empty, so the counts and searches in a test concern only that test.
    void init() {
        site().clear_rtmp_log();
        app::Log::clear_for_tests();
    }
    void cleanup() {
        // The order matters: the model lets go of its connection first, then the listener is
        // brought back for tests that stopped it, and last the server must have seen the user
        // leave. Otherwise a late leave could mix with the next test's connect.
        ChatModel::reset_for_tests();
        QString error;
        QVERIFY2(site().start_rtmp(&error), qPrintable(error));
        QTRY_COMPARE(site().chat_members(QStringLiteral("demo")), 0);
    }
    void cleanupTestCase() {
        // The shell goes before the static model state is reset.
        _shell.reset();
        app::ApiModel::reset_for_tests();
        app::BroadcastInfo::reset_for_tests();
        app::OrbelRubrics::reset_for_tests();
        app::LocalStore::reset_for_tests();
    }

    void test_constructor_is_guarded() {
        try {
            // Passing null from outside must throw; reaching the next line means that the guard is
            // gone.
            ChatModel outside(nullptr);
            QFAIL("constructed from outside");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), QStringLiteral("class ChatModel should not be constructed from outside"));
        }
        // Repeated calls must return the same object.
        QCOMPARE(ChatModel::inst(), ChatModel::inst());
    }

    // Each row pairs markup with the plain text that one conversion makes of it.
    void test_text_utils_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain text") << "привет, мир"
                                    << "привет, мир";
        QTest::newRow("tags dropped") << "<b>bold</b> and <a href=\"x\">link</a>"
                                      << "bold and link";
        QTest::newRow("named references") << "&lt;b&gt; &amp; &quot;q&quot;"
                                          << "<b> & \"q\"";
        // Decimal and hexadecimal references both work: 1055 is П, hexadecimal 0440 is р and 33 is
        // the exclamation mark.
        QTest::newRow("numeric references") << "&#1055;&#x0440;&#33;"
                                            << "Пр!";
        // One call undoes one level of escaping only. The chat relies on this, as its lines need
        // exactly two passes.
        QTest::newRow("escaped markup, once") << "&amp;lt;i&amp;gt;"
                                              << "&lt;i&gt;";
        QTest::newRow("white space collapsed") << "a   b\n\tc"
                                               << "a b c";
        // A rich text field's plain text: no-break spaces and line breaks as plain characters.
        QTest::newRow("no-break space") << "a&nbsp;b"
                                        << "a b";
        // A br element turns into a line break that is kept, whereas a line break in the source
        // counts as white space and collapses to a space, as in the row above for white space.
        QTest::newRow("line break") << "one<br>two<br/>three"
                                    << "one\ntwo\nthree";
        QTest::newRow("empty") << ""
                               << "";
        // The 100 characters over the limit are dropped without an error and the rest is converted
        // as usual.
        QTest::newRow("input past the bound is cut")
            << QString(TextUtils::MAX_INPUT_CHARS + 100, QLatin1Char('a'))
            << QString(TextUtils::MAX_INPUT_CHARS, QLatin1Char('a'));
    }
    void test_text_utils() {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QCOMPARE(TextUtils::convert_to_special_chars(html), plain);
    }

    void test_event_text_and_add_msg() {
        ChatJournal journal(clock());
        // Raises a local TEXT event with the string unchanged, trailing space included. It works
        // without a connection, and the end of the test checks that nothing went to the server.
        ChatModel::inst()->add_msg(QStringLiteral("http://127.0.0.1/user/guest "));
        QCOMPARE(journal.types, QStringList{ChatModel::TEXT});
        QCOMPARE(journal.messes.front().text(), QStringLiteral("http://127.0.0.1/user/guest "));
        const ChatEvent text(ChatModel::TEXT, Value("hi"));
        QCOMPARE(text.toString(),
                 QStringLiteral("[ChatEvent type=\"TextChatEvent\" bubbles=false cancelable=false "
                                "eventPhase=2 mess=\"hi\"]"));
        // An event made without a message prints null, not an empty string.
        QCOMPARE(
            ChatEvent(ChatModel::ENABLED).toString(),
            QStringLiteral("[ChatEvent type=\"EnabledChatEvent\" bubbles=false cancelable=false eventPhase=2 "
                           "mess=null]"));
        const auto copy = text.clone();
        QCOMPARE(copy->type(), ChatModel::TEXT);
        // The clone comes back as the base type; the cast to a reference throws if the copy lost
        // its ChatEvent part.
        QCOMPARE(dynamic_cast<ChatEvent&>(*copy).mess(), Value("hi"));
        QVERIFY(sent().isEmpty());
    }

    void test_sending_is_trimmed_with_the_session_first() {
        ChatJournal journal(clock());
        enable(journal);
        // A line of white space alone is dropped. It is sent first so that, if it did go out, it
        // would show up ahead of "word" in both lists.
        ChatModel::inst()->send_msg(QStringLiteral("   \t "));
        ChatModel::inst()->send_msg(QStringLiteral("  word  "));
        QTRY_COMPARE(journal.inputs(), QStringList{QStringLiteral("word")});
        // The server read the first argument as the session: it knows who sent the line.
        QCOMPARE(sent(), QStringList{sent_line(QStringLiteral("word"))});
        const Value id0 = journal.messes.back()["id0"];
        // The model's own line comes back marked as the owner's, since the session belongs to the
        // owner of this broadcast.
        QCOMPARE(id0["owner"].boolean_value(), true);
        QCOMPARE(id0["login"].text(), QStringLiteral("demo"));
        // The session id travels as a connect argument, and it must not end up in the
        // application's log.
        QVERIFY(!app::Log::text().contains(*app::OrbelApi::sid()));
    }

    void test_line_of_markup_characters_comes_back_as_typed() {
        ChatJournal journal(clock());
        enable(journal);
        ChatModel::inst()->send_msg(QStringLiteral("a < b & <i>c</i>"));
        QTRY_COMPARE(journal.inputs(), QStringList{QStringLiteral("a < b & <i>c</i>")});
        // Once converted, as the chat screen does, the text is markup whose text is the line.
        const QString once = TextUtils::convert_to_special_chars(journal.messes.back()["id0"]["text"].text());
        // After one pass the typed tags are still escaped, so they show as characters; a second
        // pass gives back the typed line.
        QCOMPARE(once, QStringLiteral("a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;"));
    }

    void test_single_pending_slot_is_sent_once_after_the_next_connect() {
        ChatJournal journal(clock());
        // There is room for one waiting line only: "second" replaces "first", which is then never
        // sent.
        ChatModel::inst()->send_msg(QStringLiteral("first"));
        ChatModel::inst()->send_msg(QStringLiteral("second"));
        enable(journal);
        QTRY_COMPARE(journal.inputs(), QStringList{QStringLiteral("second")});

        // The reconnects carry no session id; the server takes the client back.
        auto reconnect = [&] {
            site().drop_rtmp_connections();
            QTRY_COMPARE(journal.types.last(), ChatModel::DISABLED);
            // Both counts are taken before the timer runs, so the checks below see only what this
            // reconnect adds.
            const qsizetype enabled = journal.types.count(ChatModel::ENABLED);
            const qsizetype logged = site().rtmp_log().size();
            // Virtual time moves only through advance(), so the delay can be tested to the
            // millisecond: after 1999 ms and a served probe there is still no new connection, and
            // one more millisecond brings it.
            clock().advance(1999); // 2000 ms after the drop, not sooner
            settle();
            QCOMPARE(journal.types.count(ChatModel::ENABLED), enabled);
            clock().advance(1);
            QTRY_COMPARE(journal.types.count(ChatModel::ENABLED), enabled + 1);
            // The server admits a connect that repeats the session id as well:
            // only its log tells the argument-less readmission from it.
            QStringList connects;
            for (const QString& line : site().rtmp_log().mid(logged))
                if (line.startsWith(QLatin1String("connect chat/")))
                    connects.append(line);
            // One drop leads to a single attempt, not several.
            QCOMPARE(connects.size(), 1);
            QVERIFY2(connects.first().endsWith(QLatin1String(" readmitted demo")),
                     qPrintable(connects.first()));
        };
        reconnect();
        settle();
        // The waiting line is cleared once sent, so a further reconnect does not send "second"
        // again.
        QCOMPARE(sent(), QStringList{sent_line(QStringLiteral("second"))});

        site().drop_rtmp_connections();
        QTRY_COMPARE(journal.types.last(), ChatModel::DISABLED);
        // The slot also takes lines during an outage, and again the later one replaces the
        // earlier.
        ChatModel::inst()->send_msg(QStringLiteral("while down 1"));
        ChatModel::inst()->send_msg(QStringLiteral("while down 2"));
        clock().advance(ChatModel::RECONNECT_DELAY);
        // Waits until the line from the slot has come back, so that "third" goes out over an open
        // connection and not through the slot.
        QTRY_COMPARE(journal.inputs().size(), 2);
        ChatModel::inst()->send_msg(QStringLiteral("third"));
        QTRY_COMPARE(journal.inputs().size(), 3);
        QCOMPARE(journal.inputs(), (QStringList{QStringLiteral("second"), QStringLiteral("while down 2"),
                                                QStringLiteral("third")}));
        QCOMPARE(sent(),
                 (QStringList{sent_line(QStringLiteral("second")), sent_line(QStringLiteral("while down 2")),
                              sent_line(QStringLiteral("third"))}));
    }

    // A line is held back only if the owner sent it and it parses as a JSON object with an rnd
    // member. Each row after the first breaks one of these conditions, so its text must be shown.
    void test_angle_messages_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passed");
        const QString angle = QStringLiteral("{\"angle\":90,\"rnd\":123456}");
        QTest::newRow("owner's angle message") << true << angle << false;
        QTest::newRow("viewer's angle message") << false << angle << true;
        QTest::newRow("owner's word in braces") << true << "{word}" << true;
        QTest::newRow("owner's object without rnd") << true << "{\"angle\":90}" << true;
        // The text contains rnd but does not parse, so a plain search for the word would wrongly
        // hide it.
        QTest::newRow("owner's broken object with rnd") << true << "{\"rnd\": }" << true;
        // Here rnd sits in an object within an array; only a member of the outermost object
        // counts.
        QTest::newRow("owner's rnd outside an object") << true << "[{\"rnd\":1}]" << true;
    }
    void test_angle_messages() {
        QFETCH(bool, owner);
        QFETCH(QString, text);
        QFETCH(bool, passed);
        ChatJournal journal(clock());
        enable(journal);
        // The owner's lines go through the model under test; a viewer's are put into the room by
        // the site itself.
        auto say = [&](const QString& line) {
            if (owner)
                ChatModel::inst()->send_msg(line);
            else
                QVERIFY(site().say_in_chat(QStringLiteral("demo"), QStringLiteral("guest"),
                                           QStringLiteral("Гость"), line));
        };
        say(text);
        // A marker line: lines arrive in order, so once this one is there, the line before it has
        // either been passed on or dropped, and its absence can be checked without a delay.
        say(QStringLiteral("after"));
        QTRY_VERIFY(journal.inputs().contains(QStringLiteral("after")));
        const QStringList expected =
            passed ? QStringList{text, QStringLiteral("after")} : QStringList{"after"};
        QCOMPARE(journal.inputs(), expected);
        // What is passed on is the whole object received.
        QVERIFY(journal.messes.back().find("id0"));
    }

    void test_second_failure_restarts_the_reconnect_count() {
        ChatJournal journal(clock());
        site().stop_rtmp();
        const qint64 start = clock().now_ms();
        ChatModel::inst()->set_server(_address);
        // The refusal is noticed only when the event loop runs in the next line, so the first
        // DISABLED carries the time start + 1500.
        clock().advance(1500);
        QTRY_COMPARE(journal.types, QStringList{ChatModel::DISABLED});
        // Past the first count: no attempt may have been made.
        clock().advance(ChatModel::RECONNECT_DELAY - 1);
        settle_refused();
        QCOMPARE(journal.types, QStringList{ChatModel::DISABLED});
        clock().advance(1);
        QTRY_COMPARE(journal.types, (QStringList{ChatModel::DISABLED, ChatModel::DISABLED}));
        // The second failure comes a full delay after the first one, not after the call to
        // set_server().
        QCOMPARE(journal.times, (QList<qint64>{start + 1500, start + 1500 + ChatModel::RECONNECT_DELAY}));
        // The refusals' errors are only logged; the statuses drive the state.
        QCOMPARE(app::Log::text().count(
                     QStringLiteral("ChatModel::on_conn_error() [IOErrorEvent type=\"ioError\"")),
                 2);
    }

    // Disconnecting must be silent both with an open connection and with only a timer running,
    // since each leaves something different to cancel.
    void test_no_event_after_disconnect_data() {
        QTest::addColumn<bool>("reconnect_pending");
        QTest::newRow("while connected") << false;
        QTest::newRow("while a reconnect is pending") << true;
    }
    void test_no_event_after_disconnect() {
        QFETCH(bool, reconnect_pending);
        ChatJournal journal(clock());
        enable(journal);
        if (reconnect_pending) {
            site().drop_rtmp_connections();
            QTRY_COMPARE(journal.types.last(), ChatModel::DISABLED);
            // In this case the line is given before the disconnect, in the other case after it;
            // both ways it has to survive in the slot.
            ChatModel::inst()->send_msg(QStringLiteral("kept"));
        }
        // Taken before the disconnect, so a DISABLED raised by the disconnect itself would also
        // count as a difference.
        const QStringList before = journal.types;
        ChatModel::inst()->disconnect();
        if (!reconnect_pending)
            ChatModel::inst()->send_msg(QStringLiteral("kept"));
        QTRY_COMPARE(site().chat_members(QStringLiteral("demo")), 0);
        // The site can still speak in the room, so silence in the journal means that the model no
        // longer listens.
        QVERIFY(site().say_in_chat(QStringLiteral("demo"), QStringLiteral("guest"), QStringLiteral("Гость"),
                                   QStringLiteral("nobody hears")));
        // Ten delays are ample for a timer left running to fire.
        clock().advance(10 * ChatModel::RECONNECT_DELAY);
        settle();
        QCOMPARE(journal.types, before);
        // The one connect is that of enable(); a reconnect would make it two.
        QCOMPARE(chat_connects(), 1);
        QVERIFY(sent().isEmpty());
        // The address and the pending line are kept for the next start.
        enable(journal);
        QTRY_COMPARE(journal.inputs(), QStringList{QStringLiteral("kept")});
    }

    void test_chat_error_raises_neither_disabled_nor_a_reconnect() {
        ChatJournal journal(clock());
        const std::optional<QString> sid = app::OrbelApi::sid();
        // A session id other than the login's, so the server turns the chat connection down.
        app::OrbelApi::set_sid(QStringLiteral("0123456789abcdef0123456789abcdef"));
        ChatModel::inst()->set_server(_address);
        // The real id is put back at once, which means the model must read it during set_server().
        // Later tests need the real one as well.
        app::OrbelApi::set_sid(sid);
        QTRY_COMPARE(journal.types, QStringList{ChatModel::CORVEX_ERROR});
        // The event carries the server's status object, with the reason nested under description
        // and error.
        QCOMPARE(journal.messes.front()["code"].text(), QStringLiteral("Corvex.Chat.Error"));
        QCOMPARE(journal.messes.front()["description"]["error"]["message"].text(),
                 devsite::ChatApp::LOGIN_MESSAGE);
        clock().advance(10 * ChatModel::RECONNECT_DELAY);
        settle();
        // A refused login is final: repeating it with the same session would fail again, so unlike
        // a lost connection it starts no timer.
        QCOMPARE(journal.types, QStringList{ChatModel::CORVEX_ERROR});
        QCOMPARE(chat_connects(), 1);
    }

    void test_address_that_is_no_address_is_logged_and_not_retried() {
        ChatJournal journal(clock());
        // The scheme is not rtmp. No connection is tried, and since none was lost, no DISABLED is
        // raised either.
        ChatModel::inst()->set_server(QStringLiteral("http://127.0.0.1/chat/1"));
        QVERIFY(app::Log::text().contains(
            QStringLiteral("ChatModel::set server(). not an rtmp address: http://127.0.0.1/chat/1")));
        clock().advance(10 * ChatModel::RECONNECT_DELAY);
        QVERIFY(journal.types.isEmpty());
        // A line given meanwhile waits for a connection.
        ChatModel::inst()->send_msg(QStringLiteral("later"));
        // Gives a line sent by mistake time to reach the server before its log is read.
        settle();
        QVERIFY(sent().isEmpty());
    }
};

// Supplies the application object whose event loop the QTRY checks run while they wait for the
// sockets.
QTEST_MAIN(TestChatModel)
#include "tst_chat_model.moc"
