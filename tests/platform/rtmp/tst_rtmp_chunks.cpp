// The handshake and the chunk layer, fed bytes: header formats, extended
// timestamps, chunk sizes, interleaving, abort, control answers, bad input.
#include "platform/rtmp/ChunkReader.h"
#include "platform/rtmp/ChunkSession.h"
#include "platform/rtmp/ChunkWriter.h"
#include "platform/rtmp/ControlMessages.h"
#include "platform/rtmp/Handshake.h"

#include <QRandomGenerator>
#include <QTest>

using namespace platform::rtmp;

namespace {

// The bytes cycle with a period of 23, from the seed up to seed + 22. A 128-byte chunk is not a
// multiple of 23 (128 % 23 is 13), so a chunk lost, repeated or out of place changes the payload
// and the comparison catches it.
QByteArray payload(int size, char seed = 'a') {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>(seed + i % 23);
    return b;
}

// "type:timestamp:stream:length" separated by spaces, all on one chunk stream.
std::vector<RtmpMessage> parse_messages(const QString& layout, std::uint32_t csid) {
    // Each message's letters start one further than the last ('a', 'b', 'c'), so two messages of
    // equal length still differ and a mix-up shows. Timestamps are absolute here; the writer works
    // out the deltas.
    std::vector<RtmpMessage> out;
    for (const QString& part : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QLatin1Char(':'));
        // Base 0 lets a timestamp be written in decimal or with 0x.
        out.push_back(RtmpMessage{static_cast<std::uint8_t>(f[0].toUInt()), f[1].toUInt(nullptr, 0),
                                  f[2].toUInt(), csid,
                                  payload(f[3].toInt(), static_cast<char>('a' + out.size()))});
    }
    return out;
}

// Feeds one reader the bytes in slices of piece, which must be above 0 or the loop would not
// advance. On a fault it stops and returns the messages completed so far, with the reason in error
// if the caller passed one; on success error is left as it was.
std::vector<RtmpMessage> read_in_pieces(const QByteArray& bytes, int piece, QString* error = nullptr,
                                        ChunkLimits limits = {}) {
    ChunkReader reader(limits);
    std::vector<RtmpMessage> out;
    for (int i = 0; i < bytes.size(); i += piece) {
        if (!reader.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(piece, bytes.size() - i)),
                         out)) {
            if (error)
                *error = reader.error();
            return out;
        }
    }
    return out;
}

// Builds a chunk header by hand, so that tests can send what ChunkWriter would not. The format
// sits in the top two bits and the chunk stream id in the low six, so csid must stay within 63.
// The result is 12, 8, 4 or 1 bytes for formats 0 to 3. A ts of 0xffffff announces an extended
// timestamp, which the caller appends.
QByteArray chunk_header(int fmt, int csid, std::uint32_t ts, std::uint32_t length = 0, int type = 0,
                        std::uint32_t stream = 0) {
    QByteArray h;
    h.append(static_cast<char>((fmt << 6) | csid));
    auto be = [&h](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            h.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    if (fmt <= 2)
        be(ts, 3);
    if (fmt <= 1) {
        be(length, 3);
        h.append(static_cast<char>(type));
    }
    // The message stream id is the one little-endian field: stream 1 goes out as 01 00 00 00,
    // while length 300 goes out as 00 01 2c.
    if (fmt == 0)
        for (int i = 0; i < 4; ++i)
            h.append(static_cast<char>((stream >> (8 * i)) & 0xff));
    return h;
}

} // namespace

// No sockets or timers: every test hands byte arrays to the protocol objects directly. A slot
// ending in _data supplies the rows that QFETCH reads in the test of the same name.
class TestRtmpChunks : public QObject {
    Q_OBJECT
private slots:
    void test_handshake_both_sides() {
        Handshake client(Handshake::Role::CLIENT, 100);
        Handshake server(Handshake::Role::SERVER, 200);
        const QByteArray c0c1 = client.start();
        // C0 is the single version byte, C1 a full packet.
        QCOMPARE(c0c1.size(), 1 + Handshake::PACKET_BYTES);
        QCOMPARE(c0c1[0], char(3));
        // The server takes C0 C1 a byte at a time and answers once.
        QByteArray s0s1s2;
        // feed returns how many bytes it took, so 1 is expected even while a packet is incomplete.
        // The replies gather in one array; a second answer would make it too long for the size
        // check that follows.
        for (char b : c0c1)
            QCOMPARE(server.feed(QByteArrayView(&b, 1), s0s1s2), qsizetype(1));
        QCOMPARE(s0s1s2.size(), 1 + 2 * Handshake::PACKET_BYTES);
        // S2 echoes C1's time and random part.
        QCOMPARE(s0s1s2.mid(1 + Handshake::PACKET_BYTES, 4), c0c1.mid(1, 4));
        // S2 starts after S0 and S1. The 8 bytes skipped are its two time fields, of which the
        // second is the server's own and not an echo; in c0c1 the random part starts at 9, one
        // further on because of C0.
        QCOMPARE(s0s1s2.mid(1 + Handshake::PACKET_BYTES + 8), c0c1.mid(9));
        // The client answers S1 with C2 before S2 comes: a server may hold S2
        // back until it has C2.
        QByteArray c2;
        const qsizetype s0s1 = 1 + Handshake::PACKET_BYTES;
        // The server's answer is cut after S1, so C2 has to come out with S2 still outstanding. If
        // both sides waited for the other's last packet, neither would finish.
        QCOMPARE(client.feed(s0s1s2.first(s0s1), c2), s0s1);
        QCOMPARE(c2.size(), Handshake::PACKET_BYTES);
        // The length is given because S2 follows S1 in this array; without it the comparison would
        // run on into S2.
        QCOMPARE(c2.mid(8), s0s1s2.mid(9, Handshake::PACKET_BYTES - 8));
        QVERIFY(!client.done());
        QByteArray after_s2;
        QCOMPARE(client.feed(s0s1s2.sliced(s0s1), after_s2), Handshake::PACKET_BYTES);
        QVERIFY(client.done());
        QVERIFY(after_s2.isEmpty());
        // The chunk stream may follow C2 in the same read: it is left over.
        QByteArray none;
        const QByteArray c2_and_more = c2 + QByteArray("\x03rest", 5);
        // The count returned excludes the 5 extra bytes, which tells the caller where the chunk
        // stream begins.
        QCOMPARE(server.feed(c2_and_more, none), c2.size());
        QVERIFY(server.done());
        QVERIFY(none.isEmpty());
    }

    void test_handshake_of_another_version_fails_at_once_data() {
        QTest::addColumn<int>("role");
        QTest::newRow("server reads C0 6") << int(Handshake::Role::SERVER);
        QTest::newRow("client reads S0 6") << int(Handshake::Role::CLIENT);
    }
    void test_handshake_of_another_version_fails_at_once() {
        QFETCH(int, role);
        Handshake h(static_cast<Handshake::Role>(role));
        h.start();
        QByteArray reply;
        // One wrong version byte is enough for -1; the peer need not send its whole packet first,
        // and nothing is written in reply.
        QCOMPARE(h.feed(QByteArray("\x06", 1), reply), qsizetype(-1));
        QVERIFY(h.failed());
        QVERIFY(reply.isEmpty());
    }

    // The formats run from 0, a full header, through 1 (no message stream id) and 2 (timestamp
    // delta alone) to 3 (nothing repeated). Each row lists the format expected for the first chunk
    // of each message.
    void test_writer_picks_the_smallest_header_data() {
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("formats");
        // The second message cannot be type 3: after a type 0 at time 0 that would mean a delta of
        // 0, not 20. Once type 2 has set the delta to 20, the rest can leave it out.
        QTest::newRow("same length, type and delta") << "8:0:1:10 8:20:1:10 8:40:1:10 8:60:1:10"
                                                     << "0 2 3 3";
        QTest::newRow("another length") << "9:0:1:10 9:40:1:11 9:80:1:11 9:100:1:11"
                                        << "0 1 3 2";
        QTest::newRow("another type") << "8:0:1:10 9:10:1:10"
                                      << "0 1";
        QTest::newRow("another message stream") << "8:0:1:10 8:10:2:10"
                                                << "0 0";
        // A delta is unsigned, so going from 100 back to 50 takes a full header with an absolute
        // time.
        QTest::newRow("time went back") << "8:100:1:10 8:50:1:10"
                                        << "0 0";
        // Values from 0xffffff up need the extended field, deltas included: the steps are 0x40,
        // then 0x1000000 twice, so the last message can reuse the delta before it.
        QTest::newRow("extended timestamps")
            << "9:0x1000000:1:300 9:0x1000040:1:300 9:0x2000040:1:300 9:0x3000040:1:300"
            << "0 2 2 3";
        // Both steps are 0x1ffffff, and 500 bytes take four chunks, so the extended delta also
        // meets continuation chunks.
        QTest::newRow("extended delta across chunks") << "9:0:1:10 9:0x1ffffff:1:500 9:0x3fffffe:1:500"
                                                      << "0 1 3";
        // A message without a body is a header alone; the reader has to hand it out without
        // waiting for payload.
        QTest::newRow("empty messages") << "20:0:0:0 20:0:0:0 20:5:0:0"
                                        << "0 2 2";
    }
    void test_writer_picks_the_smallest_header() {
        QFETCH(QString, messages);
        QFETCH(QString, formats);
        const std::vector<RtmpMessage> in = parse_messages(messages, 5);
        ChunkWriter writer;
        QByteArray bytes;
        QStringList fmts;
        for (const RtmpMessage& m : in) {
            const qsizetype start = bytes.size();
            writer.write(m, bytes);
            // The first byte this write appended holds the format in its top two bits.
            // Continuation chunks further on, which are type 3 as well, are not looked at.
            fmts << QString::number(static_cast<std::uint8_t>(bytes[start]) >> 6);
        }
        QCOMPARE(fmts.join(QLatin1Char(' ')), formats);
        // Whatever the pieces the bytes come in, the same messages come out.
        for (int piece : {1, 7, 4096}) {
            QString error;
            const std::vector<RtmpMessage> out = read_in_pieces(bytes, piece, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Must come before the loop: a failed QCOMPARE leaves the test, so out is not indexed
            // past its end.
            QCOMPARE(out.size(), in.size());
            for (std::size_t i = 0; i < in.size(); ++i)
                QVERIFY2(out[i] == in[i],
                         qPrintable(QStringLiteral("message %1, pieces of %2").arg(i).arg(piece)));
        }
    }

    // Ids up to 63 fit in the first byte. From 64 to 319 one more byte holds id - 64, and up to
    // 65599 (65535 + 64) two more do. The rows sit on the edges of these ranges.
    void test_chunk_stream_id_forms_data() {
        QTest::addColumn<int>("csid");
        QTest::addColumn<int>("basic_header_bytes");
        QTest::newRow("one byte") << 63 << 1;
        QTest::newRow("two bytes, lowest") << 64 << 2;
        QTest::newRow("two bytes, highest") << 319 << 2;
        QTest::newRow("three bytes") << 320 << 3;
        QTest::newRow("three bytes, highest") << 65599 << 3;
    }
    void test_chunk_stream_id_forms() {
        QFETCH(int, csid);
        QFETCH(int, basic_header_bytes);
        ChunkWriter writer;
        QByteArray bytes;
        const RtmpMessage m{message_type::VIDEO, 7, 1, static_cast<std::uint32_t>(csid), payload(300)};
        writer.write(m, bytes);
        // 300 bytes at the default chunk size of 128 make three chunks (128, 128, 44). The first
        // has the 11-byte message header, the other two repeat the basic header alone: for id 320
        // that is 3 + 11 + 300 + 6 = 320 bytes.
        QCOMPARE(bytes.size(), basic_header_bytes + 11 + 300 + 2 * basic_header_bytes);
        const auto out = read_in_pieces(bytes, 3);
        QCOMPARE(out.size(), std::size_t(1));
        QVERIFY(out[0] == m);
    }

    // Senders differ on whether continuation chunks repeat the extended timestamp, and the reader
    // has to accept both. Taking the wrong form would either eat 4 payload bytes or add 4 foreign
    // ones.
    void test_extended_timestamp_repeated_or_not_data() {
        QTest::addColumn<bool>("repeated");
        QTest::newRow("repeated in type-3 chunks") << true;
        QTest::newRow("only in the first chunk") << false;
    }
    void test_extended_timestamp_repeated_or_not() {
        QFETCH(bool, repeated);
        const QByteArray body = payload(200);
        QByteArray bytes =
            chunk_header(0, 4, 0xffffff, 200, message_type::AUDIO, 1) + QByteArray::fromHex("01020304");
        bytes += body.left(128);
        // 0xc4 is format 3 on chunk stream 4. The body goes on at offset 128 with the letters
        // "nopq", which cannot be mistaken for the timestamp 01020304.
        bytes += QByteArray(1, char(0xc4));
        if (repeated)
            bytes += QByteArray::fromHex("01020304");
        bytes += body.mid(128);
        const auto out = read_in_pieces(bytes, 5);
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(out[0].timestamp_ms, 0x01020304u);
        QCOMPARE(out[0].payload, body);
    }

    void test_type_3_header_after_type_0_adds_the_timestamp_again() {
        // As the protocol has it: a type-3 header that starts a message after a
        // type 0 repeats the type 0's timestamp as its delta.
        QByteArray bytes = chunk_header(0, 4, 40, 2, message_type::AUDIO, 1) + "ab";
        // The first message was complete at 2 bytes, so this type 3 header starts a new one, with
        // the length, type and stream it inherits. Its time is 40 + 40 = 80.
        bytes += QByteArray(1, char(0xc4)) + "cd";
        const auto out = read_in_pieces(bytes, 100);
        QCOMPARE(out.size(), std::size_t(2));
        QCOMPARE(out[1].timestamp_ms, 80u);
        QCOMPARE(out[1].payload, QByteArray("cd"));
    }

    void test_chunk_size_changes_mid_stream() {
        ChunkSession sender, receiver;
        sender.send(RtmpMessage{message_type::VIDEO, 0, 1, 6, payload(1000)});
        sender.set_chunk_size(4096);
        sender.send(RtmpMessage{message_type::VIDEO, 40, 1, 6, payload(10000, 'k')});
        // The three terms are the messages in order. The size change is a 4-byte control message
        // under a full 12-byte header. The second video has the same type and stream but another
        // length, so it takes the 8-byte type 1 header.
        const QByteArray bytes = sender.take_output();
        // 1000 bytes in 128-byte chunks: 7 continuation headers; 10000 in 4096: 2.
        QCOMPARE(bytes.size(), (12 + 1000 + 7) + (12 + 4) + (8 + 10000 + 2));
        std::vector<RtmpMessage> out;
        // The size change occupies bytes 1019 to 1034, inside the fourth piece (999 to 1331),
        // which also holds the start of the big message. The new size therefore has to apply
        // within the same feed call.
        for (int i = 0; i < bytes.size(); i += 333)
            QVERIFY(receiver.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(333, bytes.size() - i)),
                                  out));
        QCOMPARE(out.size(), std::size_t(2));
        QCOMPARE(out[1].payload, payload(10000, 'k'));
        QCOMPARE(receiver.peer_chunk_size(), 4096u);
    }

    void test_interleaved_chunk_streams() {
        // At 128 bytes a chunk, a needs three chunks and b two, so b, begun second, is complete
        // first.
        const QByteArray a = payload(300, 'A'), b = payload(200, 'b');
        QByteArray bytes;
        bytes += chunk_header(0, 4, 10, 300, message_type::AUDIO, 1) + a.left(128);
        bytes += chunk_header(0, 6, 20, 200, message_type::VIDEO, 1) + b.left(128);
        bytes += QByteArray(1, char(0xc4)) + a.mid(128, 128);
        bytes += QByteArray(1, char(0xc6)) + b.mid(128);
        bytes += QByteArray(1, char(0xc4)) + a.mid(256);
        const auto out = read_in_pieces(bytes, 50);
        QCOMPARE(out.size(), std::size_t(2));
        // In the order they completed.
        QCOMPARE(out[0].chunk_stream_id, 6u);
        QCOMPARE(out[0].payload, b);
        QCOMPARE(out[1].chunk_stream_id, 4u);
        QCOMPARE(out[1].payload, a);
    }

    void test_abort_drops_the_message_under_way() {
        ChunkWriter control;
        QByteArray bytes = chunk_header(0, 4, 0, 300, message_type::AUDIO, 1) + payload(128);
        control.write(ControlMessages::abort(4), bytes);
        // 172 bytes of the first message are still due on this chunk stream. Without the abort, a
        // fresh type 0 header here would be a fault.
        bytes += chunk_header(0, 4, 5, 3, message_type::AUDIO, 1) + "new";
        ChunkReader reader;
        std::vector<RtmpMessage> out;
        QVERIFY(reader.feed(bytes, out));
        QCOMPARE(out.size(), std::size_t(2)); // the abort itself, then the new message
        QCOMPARE(out[0].type, message_type::ABORT);
        QCOMPARE(out[1].payload, QByteArray("new"));
        QVERIFY(!reader.in_message());
    }

    void test_bad_input_is_a_fault_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("type 1 on a new chunk stream") << chunk_header(1, 5, 0, 3, 8) + "abc"
                                                      << "without a header";
        QTest::newRow("type 3 on a new chunk stream") << QByteArray("\xc5xyz", 4) << "without a header";
        // The header comes without any payload: the declared length of 1 MiB has to be refused
        // before a byte of it arrives.
        QTest::newRow("message over the cap") << chunk_header(0, 5, 0, 0x100000, 9, 1) << "over the cap";
        QTest::newRow("chunk size 0") << chunk_header(0, 2, 0, 4, 1) + QByteArray(4, 0) << "out of range";
        // The low bits of the second value are 128, a valid size, so a reader that merely masked
        // off the top bit would accept it.
        QTest::newRow("chunk size with the top bit")
            << chunk_header(0, 2, 0, 4, 1) + QByteArray::fromHex("80000080") << "out of range";
        QTest::newRow("short chunk size message")
            << chunk_header(0, 2, 0, 2, 1) + QByteArray("\x01\x00", 2) << "too short";
        QTest::newRow("new message before the last ended")
            << chunk_header(0, 5, 0, 300, 9, 1) + payload(128) + chunk_header(0, 5, 0, 3, 9, 1) + "abc"
            << "before the last one ended";
        QByteArray streams;
        for (int csid = 3; csid < 3 + 9; ++csid)
            streams += chunk_header(0, csid, 0, 200, 9, 1) + payload(128);
        QTest::newRow("too many chunk streams") << streams << "too many chunk streams";
        QByteArray pending;
        // Four messages of 60000 each stay under the message cap and the stream count, but
        // together declare 240000 bytes against a limit of 131072. Only 512 bytes have arrived, so
        // it is the declared lengths that count.
        for (int csid = 3; csid < 3 + 4; ++csid)
            pending += chunk_header(0, csid, 0, 60000, 9, 1) + payload(128);
        QTest::newRow("too much unfinished") << pending << "unfinished";
    }
    void test_bad_input_is_a_fault() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // The limits are the largest message, the total unfinished and the number of chunk
        // streams; the rows are sized to exceed one of them at a time.
        ChunkReader reader(ChunkLimits{65536, 131072, 8});
        std::vector<RtmpMessage> out;
        QVERIFY(!reader.feed(bytes, out));
        QVERIFY2(reader.error().contains(error), qPrintable(reader.error()));
        // A fault is for good.
        QVERIFY(!reader.feed(chunk_header(0, 3, 0, 1, 9, 1) + "x", out));
    }

    void test_garbage_fails_or_stays_bounded() {
        // A peer's noise: the reader faults early or holds only what its limits allow.
        QRandomGenerator random(7);
        // The fixed seed makes every run see the same noise. A round feeds at most 64 * 4096 =
        // 262144 bytes to a new reader, which has to fault within them.
        for (int round = 0; round < 50; ++round) {
            ChunkReader reader(ChunkLimits{65536, 131072, 8});
            std::vector<RtmpMessage> out;
            QByteArray noise(4096, Qt::Uninitialized);
            bool failed = false;
            for (int i = 0; i < 64 && !failed; ++i) {
                random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
                failed = !reader.feed(noise, out);
                // Noise can form whole messages by chance; they are thrown away so that they don't
                // pile up over the round.
                out.clear();
            }
            QVERIFY(failed);
        }
    }

    void test_session_acknowledges_each_window() {
        ChunkSession server, client;
        // Sets the window on the client's side: it then owes an acknowledgement for each 1000
        // bytes received, counting headers as well as payload.
        server.send_window_ack_size(1000);
        for (int i = 0; i < 10; ++i)
            server.send(RtmpMessage{message_type::VIDEO, std::uint32_t(i), 1, 6, payload(400)});
        const QByteArray bytes = server.take_output();
        std::vector<RtmpMessage> out;
        // Read in small pieces: an acknowledgement for each window that filled.
        int acks = 0;
        for (int i = 0; i < bytes.size(); i += 200) {
            QVERIFY(client.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(200, bytes.size() - i)),
                                out));
            const QByteArray reply = client.take_output();
            if (!reply.isEmpty()) {
                ++acks;
                std::vector<RtmpMessage> none;
                // The acknowledgement is taken in by the server's session, which updates
                // peer_acknowledged and passes no message up.
                QVERIFY(server.feed(reply, none));
                QVERIFY(none.empty());
                QVERIFY(client.bytes_received() - server.peer_acknowledged() < 1000);
            }
        }
        QCOMPARE(client.ack_window(), 1000u);
        QCOMPARE(out.size(), std::size_t(10));
        // 4000 bytes of payload fill four windows; asking for three leaves room for where the
        // 200-byte pieces fall.
        QVERIFY(acks >= 3);
        QVERIFY(client.bytes_received() - server.peer_acknowledged() < 1000);
    }

    void test_session_answers_ping_and_peer_bandwidth() {
        ChunkSession server, client;
        server.send(ControlMessages::ping_request(4242));
        server.send_peer_bandwidth(5000000, ControlMessages::PeerBandwidthLimit::DYNAMIC);
        server.send(ControlMessages::stream_begin(1));
        std::vector<RtmpMessage> out;
        QVERIFY(client.feed(server.take_output(), out));
        // Only the stream begin goes up; the ping and the bandwidth are answered.
        QCOMPARE(out.size(), std::size_t(1));
        ControlMessages::UserControl uc;
        QVERIFY(ControlMessages::parse_user_control(out[0].payload, uc));
        QCOMPARE(uc.event, ControlMessages::STREAM_BEGIN);
        QCOMPARE(uc.value, 1u);
        QCOMPARE(client.peer_bandwidth(), 5000000u);

        ChunkReader reader;
        std::vector<RtmpMessage> answers;
        // A bare ChunkReader hands out control messages as they are, where a session would act on
        // them itself. The answers are expected in the order of the requests.
        QVERIFY(reader.feed(client.take_output(), answers));
        QCOMPARE(answers.size(), std::size_t(2));
        QVERIFY(ControlMessages::parse_user_control(answers[0].payload, uc));
        QCOMPARE(uc.event, ControlMessages::PING_RESPONSE);
        QCOMPARE(uc.value, 4242u);
        std::uint32_t window = 0;
        QCOMPARE(answers[1].type, message_type::WINDOW_ACK_SIZE);
        QVERIFY(ControlMessages::parse_u32(answers[1].payload, window));
        // A peer bandwidth is answered with a window of the same size.
        QCOMPARE(window, 5000000u);

        // The same bandwidth again needs no answer.
        server.send_peer_bandwidth(5000000, ControlMessages::PeerBandwidthLimit::DYNAMIC);
        // out still holds the earlier stream begin; what counts here is that the client has
        // nothing to send.
        QVERIFY(client.feed(server.take_output(), out));
        QVERIFY(!client.has_output());
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRtmpChunks)
#include "tst_rtmp_chunks.moc"
