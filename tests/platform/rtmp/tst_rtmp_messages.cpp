// Message builders and parsers: commands, data, shared objects and their
// client-side state, FLV tags and aggregates, addresses.
#include "platform/rtmp/Amf0Writer.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/FlvTags.h"
#include "platform/rtmp/RtmpUrl.h"
#include "platform/rtmp/SharedObjectMessage.h"
#include "platform/rtmp/SharedObjectState.h"

#include <QTest>

using namespace platform::rtmp;
using Type = SharedObjectEvent::Type;
using Code = SyncChange::Code;

namespace {
// Builds a CHANGE event from name and value pairs. The third member stays empty here, as it
// carries the arguments of STATUS and SEND_MESSAGE events.
SharedObjectEvent change(std::vector<Amf0Member> values) {
    return SharedObjectEvent{Type::CHANGE, std::move(values), {}};
}
SharedObjectEvent bare(Type type) {
    return SharedObjectEvent{type, {}, {}};
}
// Flattens a change list into texts such as "change:a", or just "clear" when the change names no
// slot. One comparison then checks the codes, the slot names and their order together.
QStringList codes(const std::vector<SyncChange>& changes) {
    QStringList out;
    for (const SyncChange& c : changes)
        out << (c.name.empty() ? c.code_text()
                               : c.code_text() + QLatin1Char(':') + QString::fromStdString(c.name));
    return out;
}
} // namespace

// Most tests here encode a value, parse it back and compare, so writer and parser are held to each
// other. The fault tests take hand-made bytes instead, since the writers would not produce them.
class TestRtmpMessages : public QObject {
    Q_OBJECT
private slots:
    void test_command_round_trip() {
        // The second argument is an explicit null, so the comparison of args also proves that a
        // trailing null is kept and not taken for a missing argument.
        const CommandMessage sent{QStringLiteral("connect"),
                                  1,
                                  Amf0Value::object({{"app", "live"}, {"objectEncoding", 0}}),
                                  {Amf0Value("sid-1"), Amf0Value::null()}};
        CommandMessage got;
        QString error;
        QVERIFY2(CommandMessage::parse(sent.message(0), got, &error), qPrintable(error));
        QCOMPARE(got.name, sent.name);
        QCOMPARE(got.transaction_id, 1.0);
        QVERIFY(got.object == sent.object);
        QVERIFY(got.args == sent.args);
        QVERIFY(got.first_arg() == Amf0Value("sid-1"));

        // The AMF3 kind carries a zero byte before the same body.
        RtmpMessage amf3 = sent.message(0);
        amf3.type = message_type::COMMAND_AMF3;
        // The extra byte goes in front of the AMF0 body, which is otherwise unchanged. The parser
        // has to step over it before it reads the name.
        amf3.payload.prepend('\0');
        QVERIFY(CommandMessage::parse(amf3, got));
        QCOMPARE(got.name, QStringLiteral("connect"));

        // A notice of its name alone, as some servers send it, answers nothing.
        QVERIFY2(CommandMessage::parse(RtmpMessage{message_type::COMMAND_AMF0, 0, 0, 3,
                                                   Amf0Writer::encode(Amf0Value("onFCPublish"))},
                                       got, &error),
                 qPrintable(error));
        QCOMPARE(got.name, QStringLiteral("onFCPublish"));
        QCOMPARE(got.transaction_id, 0.0);
        QVERIFY(got.object.is_null() && got.args.empty());
    }

    void test_malformed_commands_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        // The id is the text "1", not the number 1. It must be refused and not converted.
        QTest::newRow("transaction id not a number") << Amf0Writer::encode_all({"onStatus", "1"});
        // Both values are well formed, but the name position holds a number.
        QTest::newRow("name not a text") << Amf0Writer::encode_all({1, 2});
        // The name alone would be accepted with a transaction id of 0, so bytes that follow it
        // must be read and must fail, not be ignored. The length is given explicitly so that
        // exactly one byte is added.
        QTest::newRow("garbage after the name") << Amf0Writer::encode(Amf0Value("x")) + QByteArray("\x04", 1);
    }
    void test_malformed_commands() {
        QFETCH(QByteArray, body);
        CommandMessage got;
        QString error;
        QVERIFY(!CommandMessage::parse(RtmpMessage{message_type::COMMAND_AMF0, 0, 0, 3, body}, got, &error));
        // A refusal has to come with a reason, whatever its wording.
        QVERIFY(!error.isEmpty());
    }

    void test_data_message_round_trip() {
        // The handler is just the leading text. "onMetaData" is the first of the values and must
        // come back there, not be merged into the handler.
        const DataMessage sent{QStringLiteral("@setDataFrame"),
                               {Amf0Value("onMetaData"), Amf0Value::ecma_array({{"width", 360}})}};
        DataMessage got;
        QVERIFY(DataMessage::parse(sent.message(1, 0), got));
        QCOMPARE(got.handler, sent.handler);
        QVERIFY(got.values == sent.values);
    }

    void test_shared_object_message_round_trip() {
        SharedObjectMessage sent;
        sent.name = QStringLiteral("broadcastSyncData");
        sent.version = 7;
        // The events cover each payload shape: none at all, names with values, names alone, and
        // plain argument lists. REMOVE and SUCCESS carry slot names only, so their values are left
        // default-constructed and must compare equal to that after parsing.
        sent.events = {bare(Type::USE_SUCCESS),
                       bare(Type::CLEAR),
                       change({{"objData", Amf0Value::object({{"title", "T"}})}, {"onliners", 3}}),
                       SharedObjectEvent{Type::REMOVE, {{"old", {}}}, {}},
                       SharedObjectEvent{Type::STATUS, {}, {"SharedObject.Flush.Failed", "error"}},
                       SharedObjectEvent{Type::SEND_MESSAGE, {}, {"hello", 1, "two"}},
                       SharedObjectEvent{Type::SUCCESS, {{"mine", {}}}, {}}};
        SharedObjectMessage got;
        QString error;
        QVERIFY2(SharedObjectMessage::parse(sent.message(), got, &error), qPrintable(error));
        QVERIFY(got == sent);
    }

    void test_shared_object_unknown_event_is_skipped() {
        SharedObjectMessage sent;
        sent.name = QStringLiteral("so");
        sent.events = {bare(Type::CLEAR)};
        QByteArray body = sent.encode();
        // An event is a type byte, a four-byte length and that many bytes of body: 2a, then
        // 00000003, then 616263. The length is what lets a parser pass over a type it does not
        // know.
        body += QByteArray::fromHex("2a00000003616263"); // type 42, three bytes
        // Cuts the header off a second encoded message so that only its event is appended. The
        // header takes 16 bytes: two for the name length, two for "so", four for the version and
        // eight for the flags.
        body += SharedObjectMessage{QStringLiteral("so"), 0, false, {change({{"k", 1}})}}.encode().mid(2 + 2 +
                                                                                                       12);
        SharedObjectMessage got;
        QVERIFY(SharedObjectMessage::parse_body(body, got));
        // CLEAR and CHANGE remain. The unknown event leaves no placeholder, and the CHANGE behind
        // it is still read from the right offset.
        QCOMPARE(got.events.size(), std::size_t(2));
        QCOMPARE(got.events[1].type, Type::CHANGE);
    }

    void test_malformed_shared_object_messages_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // The name claims 0x00ff, or 255, bytes while only two follow.
        QTest::newRow("name past the end") << QByteArray::fromHex("00ff6162") << "truncated header";
        // The name "a" and the four version bytes are there, but the body ends before the flags.
        QTest::newRow("no flags") << QByteArray::fromHex("000161"
                                                         "00000001")
                                  << "truncated header";
        // A complete header: the one-byte name "a", four bytes of version and eight of flags. The
        // rows built on it get past the header and fail in the event itself.
        const QByteArray header = QByteArray::fromHex("000161"
                                                      "00000000"
                                                      "00000000"
                                                      "00000000");
        // The event claims 255 bytes of body and has two.
        QTest::newRow("event past the end")
            << header + QByteArray::fromHex("04000000ff0001") << "past the end";
        // Only the type and one byte of the length are present, where an event header needs five
        // bytes.
        QTest::newRow("truncated event header") << header + QByteArray::fromHex("0400") << "truncated event";
        // The length of 4 is right: two bytes of name length, "k", and the value's marker 04. The
        // fault is therefore in the value and not in the framing.
        QTest::newRow("bad value in a change") << header + QByteArray::fromHex("04000000040001"
                                                                               "6b"
                                                                               "04")
                                               << "unknown marker";
        // The three-byte body is used up by the name "a", so nothing is left for its value. The
        // reader must stop at the event's end.
        QTest::newRow("name without a value")
            << header + QByteArray::fromHex("0400000003000161") << "truncated";
    }
    void test_malformed_shared_object_messages() {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        SharedObjectMessage got;
        QString why;
        QVERIFY(!SharedObjectMessage::parse_body(body, got, &why));
        // Only a fragment of the error is compared, so its wording may grow, but each row must
        // fail for its own reason.
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    void test_shared_object_state_change_lists() {
        SharedObjectState state;
        // USE_SUCCESS is reported as "clear" even on an empty state, ahead of the slots that
        // arrive in the same message.
        auto first = state.apply(
            {QStringLiteral("so"), 1, false, {bare(Type::USE_SUCCESS), change({{"a", 1}, {"b", "x"}})}});
        QCOMPARE(codes(first.changes), QStringList({"clear", "change:a", "change:b"}));
        QVERIFY(state.data() == Amf0Value::object({{"a", 1}, {"b", "x"}}));

        auto second = state.apply(
            {QStringLiteral("so"),
             2,
             false,
             {change({{"a", 2}}), SharedObjectEvent{Type::REMOVE, {{"b", {}}, {"none", {}}}, {}}}});
        QCOMPARE(codes(second.changes), QStringList({"change:a", "delete:b"}));
        // Each change carries the value the slot had before: 1 for a, which is now 2, and "x" for
        // the deleted b.
        QVERIFY(second.changes[0].old_value == Amf0Value(1));
        QVERIFY(second.changes[1].old_value == Amf0Value("x"));
        QCOMPARE(state.version(), 2u);

        auto third =
            state.apply({QStringLiteral("so"), 3, false, {bare(Type::CLEAR), change({{"c", true}})}});
        // Slot a disappears under the single "clear", with no "delete:a" of its own.
        QCOMPARE(codes(third.changes), QStringList({"clear", "change:c"}));
        QVERIFY(state.data() == Amf0Value::object({{"c", true}}));

        // A new link's first sync replaces what the old one left.
        auto again =
            state.apply({QStringLiteral("so"), 1, false, {bare(Type::USE_SUCCESS), change({{"d", 4}})}});
        // The version falls from 3 back to 1 here and the message is still applied. Slot c is
        // gone, covered by "clear" alone.
        QCOMPARE(codes(again.changes), QStringList({"clear", "change:d"}));
        QVERIFY(state.data() == Amf0Value::object({{"d", 4}}));
    }

    void test_shared_object_state_holds_a_bounded_number_of_slots() {
        SharedObjectState state;
        std::vector<Amf0Member> many;
        // Every name is distinct, so each entry asks for a new slot and the last ten find no room.
        for (std::size_t i = 0; i < SharedObjectState::MAX_SLOTS + 10; ++i)
            many.push_back({"s" + std::to_string(i), static_cast<double>(i)});
        auto outcome = state.apply({QStringLiteral("so"), 1, false, {change(many)}});
        // Slots over the limit are counted and left out, while the rest of the same message is
        // still applied.
        QCOMPARE(outcome.dropped_slots, 10);
        QCOMPARE(state.data().size(), SharedObjectState::MAX_SLOTS);
        // Changing a slot it holds still works when full.
        outcome = state.apply({QStringLiteral("so"), 2, false, {change({{"s0", "new"}})}});
        // The limit applies to new names only. Slot s0 is already held, so its value is replaced
        // and nothing is dropped.
        QCOMPARE(outcome.dropped_slots, 0);
        QVERIFY(state.data()["s0"] == Amf0Value("new"));
    }

    void test_flv_file_round_trip() {
        QByteArray file = FlvWriter::file_header(true, true);
        // The audio timestamp needs more than 24 bits. FLV keeps the low 24 bits, 0x234567, apart
        // from the high byte, 0x01, so the round trip fails if either side forgets the extra byte.
        const std::vector<FlvTag> tags = {{message_type::DATA_AMF0, 0, QByteArray("meta")},
                                          {message_type::VIDEO, 0, QByteArray::fromHex("1700000000")},
                                          {message_type::AUDIO, 0x01234567, QByteArray::fromHex("af00")}};
        for (const FlvTag& t : tags)
            FlvWriter::append_tag(file, t);
        FlvReader reader(file);
        QVERIFY(reader.header_has_audio() && reader.header_has_video());
        FlvTag tag;
        for (const FlvTag& t : tags) {
            QVERIFY(reader.next(tag));
            QCOMPARE(tag.type, t.type);
            QCOMPARE(tag.timestamp_ms, t.timestamp_ms);
            QCOMPARE(tag.data, t.data);
        }
        // next() returns false both at a normal end and on a fault, so failed() has to be asked to
        // tell the two apart.
        QVERIFY(!reader.next(tag));
        QVERIFY(!reader.failed());

        MediaHeader video, audio;
        // In 17 00 the first byte gives key frame and AVC, and the second marks a sequence header.
        // In af 00 below, the codec is in the high four bits of the first byte, and 00 again marks
        // a sequence header.
        QVERIFY(MediaHeader::read_video(tags[1].data, video));
        QVERIFY(video.key_frame && video.sequence_header && video.codec == MediaHeader::VIDEO_AVC);
        QVERIFY(MediaHeader::read_audio(tags[2].data, audio));
        QVERIFY(audio.sequence_header && audio.codec == MediaHeader::AUDIO_AAC);
    }

    void test_flv_faults_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QByteArray file = FlvWriter::file_header(true, false);
        QTest::newRow("not FLV") << QByteArray("GIF89a") << "not an FLV";
        // A full 11-byte tag header whose size field, ffffff, promises 16777215 bytes of data that
        // are not there.
        QTest::newRow("tag past the end")
            << file + QByteArray::fromHex("08ffffff00000000000000") << "past the end";
        // Type byte 28 is audio, 08, with the encryption bit 20 set. The tag is otherwise
        // complete, with no data and a trailing size of 0b, or 11, so only that bit can cause the
        // refusal.
        QTest::newRow("encrypted") << file + QByteArray::fromHex("28000000000000000000000000000b")
                                   << "encrypted";
    }
    void test_flv_faults() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // The constructor reports nothing itself. Even a bad file header shows up through next()
        // and error().
        FlvReader reader(bytes);
        FlvTag tag;
        QVERIFY(!reader.next(tag));
        QVERIFY2(reader.error().contains(error), qPrintable(reader.error()));
    }

    void test_aggregate_is_split_with_its_timestamps() {
        QByteArray body;
        // An aggregate's body is a run of FLV tags without the file header, so the file writer can
        // build it.
        FlvWriter::append_tag(body, {message_type::VIDEO, 1000, QByteArray("v1")});
        FlvWriter::append_tag(body, {message_type::AUDIO, 1020, QByteArray("a1")});
        bool ok = false;
        const auto parts = RtmpMessage::split_aggregate({message_type::AGGREGATE, 5000, 1, 6, body}, &ok);
        QVERIFY(ok);
        QCOMPARE(parts.size(), std::size_t(2));
        QCOMPARE(parts[0].timestamp_ms, 5000u);
        // The first tag takes the aggregate's own time and later ones keep their distance from it:
        // 5000 + (1020 - 1000) = 5020.
        QCOMPARE(parts[1].timestamp_ms, 5020u);
        QCOMPARE(parts[1].type, message_type::AUDIO);
        QCOMPARE(parts[1].stream_id, 1u);
        // The six bytes cut off are the last tag's two data bytes and its four-byte trailing size,
        // which leaves a bare tag header at the end.
        RtmpMessage::split_aggregate({message_type::AGGREGATE, 0, 1, 6, body.left(body.size() - 6)}, &ok);
        QVERIFY(!ok);
    }

    void test_addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("instance");
        // No port in the text means 1935. The instance is empty when the path has a single part.
        QTest::newRow("plain") << "rtmp://example.org/live" << true << "example.org" << 1935 << "live"
                               << "live"
                               << "";
        // app keeps the whole path, while application and instance are its parts on either side of
        // the slash.
        QTest::newRow("port and instance")
            << "rtmp://127.0.0.1:19350/chat/room42" << true << "127.0.0.1" << 19350 << "chat/room42"
            << "chat"
            << "room42";
        // The scheme matches in any letter case. The query stays in app but is left out of
        // application.
        QTest::newRow("query kept in app") << "RTMP://h/app?k=v" << true << "h" << 1935 << "app?k=v"
                                           << "app"
                                           << "";
        // The brackets delimit the address and are not part of the host, and the colons inside
        // them must not be taken for the one before the port.
        QTest::newRow("IPv6") << "rtmp://[::1]:1936/live" << true << "::1" << 1936 << "live"
                              << "live"
                              << "";
        QTest::newRow("no application") << "rtmp://host/" << false << "" << 0 << ""
                                        << ""
                                        << "";
        QTest::newRow("another scheme") << "http://host/live" << false << "" << 0 << ""
                                        << ""
                                        << "";
        QTest::newRow("no host") << "rtmp:///live" << false << "" << 0 << ""
                                 << ""
                                 << "";
        QTest::newRow("not an address") << "" << false << "" << 0 << ""
                                        << ""
                                        << "";
    }
    void test_addresses() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        RtmpUrl url;
        QString error;
        QCOMPARE(RtmpUrl::parse(text, url, &error), ok);
        // Rows that must fail stop here, so their remaining columns are only fillers and are never
        // compared.
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(url.host, "host");
        // QTEST needs the same type as the column, which is declared as int.
        QTEST(int(url.port), "port");
        QTEST(url.app, "app");
        QTEST(url.application(), "application");
        QTEST(url.instance(), "instance");
        // The address is kept exactly as given, including an upper-case scheme.
        QCOMPARE(url.tc_url, text);
    }
};

QTEST_GUILESS_MAIN(TestRtmpMessages)
#include "tst_rtmp_messages.moc"
