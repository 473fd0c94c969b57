// Pure parts of the encoding stage fed bytes: Annex B to length prefixes,
// the AVC decoder configuration record, FLV tags and their clock, the byte
// budget, and the file sink.
#include "platform/media/encode/AvcFormat.h"
#include "platform/media/encode/ByteBudget.h"
#include "platform/media/encode/FlvFileSink.h"
#include "platform/media/encode/FlvTagBuilder.h"
#include "platform/rtmp/Amf0Reader.h"
#include "platform/rtmp/FlvTags.h"
#include "platform/rtmp/RtmpMessage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace platform::media;
using platform::rtmp::Amf0Reader;
using platform::rtmp::Amf0Value;
using platform::rtmp::FlvReader;
using platform::rtmp::FlvTag;
namespace message_type = platform::rtmp::message_type;

namespace {

// The spaces in the test strings only group bytes by field and are removed before decoding, so "65
// aabb" gives three bytes.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The three bytes after 67, here 42 c0 15, turn up again near the front of RECORD, so a changed
// SPS needs a changed RECORD.
const char* const SPS = "6742c015da05";
const char* const PPS = "68ce3c80";
// The record built from SPS and PPS: 01, three bytes copied from the SPS, ff (the low two bits
// announce 4-byte length prefixes), e1 (the low five bits count one SPS), then 0006 and the SPS, a
// PPS count of 01, 0004 and the PPS. Lengths are 16-bit here, unlike the 32-bit ones in front of
// the units of a frame.
const char* const RECORD = "01 42c015 ff e1 0006 6742c015da05 01 0004 68ce3c80";
// The same two parameter sets behind 4-byte start codes, the form in which set_video_config
// receives them.
const char* const EXTRADATA = "00000001 6742c015da05 00000001 68ce3c80";

// Times in ms, each with the bytes spent then.
using Steps = QList<QPair<qint64, qint64>>;

// Video tests pass Annex B and audio tests pass bare frame bytes. The key flag is set by hand, so
// it has to agree with the unit inside, 65 for a key frame and 41 for another.
EncodedPacket packet(const char* annex_b_or_raw, qint64 pts_us, bool key = false) {
    return EncodedPacket{hex(annex_b_or_raw), pts_us, key};
}

// Writes each tag as type@ms and its bytes in hex, so one comparison covers order, clock and
// payload. The sequence_header and key_frame flags are not part of the text and need checks of
// their own.
QStringList describe(const std::vector<MediaTag>& tags) {
    QStringList out;
    for (const MediaTag& t : tags)
        out << QStringLiteral("%1@%2 %3")
                   .arg(t.flv.type)
                   .arg(t.flv.timestamp_ms)
                   .arg(QString::fromLatin1(t.flv.data.toHex()));
    return out;
}

} // namespace

class TestEncodeFormats : public QObject {
    Q_OBJECT
private slots:
    void test_length_prefixes_data() {
        QTest::addColumn<QByteArray>("annex_b");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("4-byte start codes")
            << hex("00000001 65aabb 00000001 41cc") << hex("00000003 65aabb 00000002 41cc");
        QTest::newRow("3-byte start codes")
            << hex("000001 65aabb 000001 41cc") << hex("00000003 65aabb 00000002 41cc");
        QTest::newRow("mixed") << hex("00000001 060501 000001 6588") << hex("00000003 060501 00000002 6588");
        // The zeros ahead of a start code belong to no unit: the first length stays 3, not 5 or 6.
        QTest::newRow("zero padding before a start code")
            << hex("000001 65aabb 0000 00000001 41cc") << hex("00000003 65aabb 00000002 41cc");
        // 00 00 03 is no start code, and the 03 stays in place, because a decoder removes it
        // later. The length is 1 + 3 + 1 + 3 + 1 = 9.
        QTest::newRow("emulation prevention is payload")
            << hex("000001 65 000003 01 000003 02") << hex("00000009 65 000003 01 000003 02");
        // A unit starts only after a start code, so ff ee is dropped and not taken for a unit.
        QTest::newRow("bytes before the first start code") << hex("ffee 000001 65aa") << hex("00000002 65aa");
        // Start codes with nothing between them give no zero-length entry, which leaves the single
        // unit 65aa.
        QTest::newRow("empty units") << hex("000001 000001 00000001 65aa") << hex("00000002 65aa");
        QTest::newRow("a start code at the end") << hex("000001 65aa 00000001") << hex("00000002 65aa");
        // Without a start code no unit can be found, and the result is empty, not the input passed
        // through.
        QTest::newRow("no start code") << hex("65aabb") << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }
    void test_length_prefixes() {
        QFETCH(QByteArray, annex_b);
        QFETCH(QByteArray, expected);
        // Comparing spaced hex makes a failure print readable bytes.
        QCOMPARE(AvcFormat::length_prefixed(annex_b).toHex(' '), expected.toHex(' '));
    }

    void test_decoder_configuration_record_data() {
        QTest::addColumn<QByteArray>("annex_b");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("extradata") << hex(EXTRADATA) << hex(RECORD);
        QTest::newRow("3-byte start codes") << hex("000001 6742c015da05 000001 68ce3c80") << hex(RECORD);
        // The SEI (06) and the slice (65) are left out and just the parameter sets are kept, so
        // the record equals the one made from bare extradata.
        QTest::newRow("a key frame with SEI and a slice")
            << hex("00000001 0605ff 00000001 6742c015da05 00000001 68ce3c80 000001 658884") << hex(RECORD);
        // Further PPS raise the count to 02 and follow with their own 16-bit lengths, 0004 and
        // then 0002.
        QTest::newRow("two PPS") << hex("000001 6742c015da05 000001 68ce3c80 000001 68ee")
                                 << hex("01 42c015 ff e1 0006 6742c015da05 02 0004 68ce3c80 0002 68ee");
        // A record needs both kinds of parameter set. With one missing the result is empty, not a
        // partial record.
        QTest::newRow("no PPS") << hex("000001 6742c015da05 000001 658884") << QByteArray();
        // The record copies the three bytes after 67, and this SPS ends after two of them.
        QTest::newRow("SPS too short") << hex("000001 6742c0 000001 68ce3c80") << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }
    void test_decoder_configuration_record() {
        QFETCH(QByteArray, annex_b);
        QFETCH(QByteArray, expected);
        QCOMPARE(AvcFormat::decoder_configuration_record(annex_b).toHex(' '), expected.toHex(' '));
    }

    void test_sequence_headers_come_first() {
        FlvTagBuilder b;
        b.set_video_config(hex(EXTRADATA));
        b.set_audio_config(hex("1508"));
        b.start_clock(1000000);
        std::vector<MediaTag> tags;
        // The first packet of each stream brings out that stream's sequence header before its own
        // tag, so four calls give six tags.
        b.add_video(packet("00000001 658884", 1000000, true), tags);
        // This lies 92880 us before the clock's start and so comes out at 0 instead of a negative
        // time.
        b.add_audio(packet("21aa", 1000000 - 92880), tags);
        b.add_video(packet("00000001 419a", 1062500), tags);
        b.add_audio(packet("21bb", 1000000), tags);
        // In the video bodies 17 marks a key frame and 27 another frame. The next byte is 00 for a
        // configuration and 01 for media, then come three zero bytes of composition time and the
        // length-prefixed units. Audio bodies have af, then the same 00 or 01. The time of 62 is
        // 1062500 - 1000000 = 62500 us with the fraction of a ms cut off.
        const QStringList expected{
            QStringLiteral("9@0 1700000000") + QString::fromLatin1(hex(RECORD).toHex()),
            QStringLiteral("9@0 170100000000000003658884"),
            QStringLiteral("8@0 af001508"),
            QStringLiteral("8@0 af0121aa"),
            QStringLiteral("9@62 270100000000000002419a"),
            QStringLiteral("8@0 af0121bb"),
        };
        QCOMPARE(describe(tags), expected);
        // The video sequence header counts as a key frame too, so key_frame alone does not tell it
        // from a picture.
        QVERIFY(tags[0].sequence_header && tags[0].key_frame);
        QVERIFY(tags[1].key_frame && !tags[1].sequence_header);
        QVERIFY(!tags[4].key_frame);
        QVERIFY(tags[2].sequence_header);
    }

    // Both streams on one clock from its start; what would fall before the
    // start is 0, and a stream's time never goes back.
    void test_timestamps_data() {
        QTest::addColumn<qint64>("origin_us");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QList<qint64>>("pts_us");
        QTest::addColumn<QList<quint32>>("expected_ms");
        QTest::newRow("video frames") << qint64(1000000) << true << QList<qint64>{1000000, 1062500, 1125000}
                                      << QList<quint32>{0, 62, 125};
        // 907120 is before the start and becomes 0. 1092879 is 92879 us after it and becomes 92,
        // since times are cut and not rounded.
        QTest::newRow("audio priming before the start")
            << qint64(1000000) << false << QList<qint64>{907120, 1000000, 1092879}
            << QList<quint32>{0, 0, 92};
        QTest::newRow("video after the audio began")
            << qint64(1000000) << true << QList<qint64>{1500000, 1562500} << QList<quint32>{500, 562};
        QTest::newRow("audio after the video began")
            << qint64(1000000) << false << QList<qint64>{1407120, 1500000} << QList<quint32>{407, 500};
        // 50000 us would be 50 ms, but 100 has already gone out, so 100 is repeated. 120 is past
        // it and stands as it is.
        QTest::newRow("time going back")
            << qint64(0) << true << QList<qint64>{100000, 50000, 120000} << QList<quint32>{100, 100, 120};
        // 24 bits end at 16777215 ms. The time has to stay whole at 20000000 and not wrap.
        QTest::newRow("past 24 bits of ms")
            << qint64(0) << true << QList<qint64>{20000000000} << QList<quint32>{20000000};
    }
    void test_timestamps() {
        QFETCH(qint64, origin_us);
        QFETCH(bool, video);
        QFETCH(QList<qint64>, pts_us);
        QFETCH(QList<quint32>, expected_ms);
        FlvTagBuilder b;
        b.set_video_config(hex(EXTRADATA));
        b.set_audio_config(hex("1508"));
        b.start_clock(origin_us);
        // If this call moved the start, the expected times would come out 5000 ms later.
        b.start_clock(origin_us - 5000000); // only the first start counts
        std::vector<MediaTag> tags;
        for (qint64 pts : pts_us) {
            if (video)
                b.add_video(packet("00000001 658884", pts, true), tags);
            else
                b.add_audio(packet("21aa", pts), tags);
        }
        // The sequence headers carry times as well, but the expected lists hold media only.
        QList<quint32> ms;
        for (const MediaTag& t : tags)
            if (!t.sequence_header)
                ms << t.flv.timestamp_ms;
        QCOMPARE(ms, expected_ms);
    }

    void test_configuration_from_the_first_key_frame() {
        FlvTagBuilder b;
        b.set_video_config(QByteArray());
        std::vector<MediaTag> tags;
        b.add_video(packet("00000001 419a", 0), tags); // nothing can decode it yet
        QVERIFY(tags.empty());
        // This key frame has its own SPS and PPS, which supply the configuration that
        // set_video_config was not given.
        b.add_video(packet("00000001 6742c015da05 00000001 68ce3c80 00000001 658884", 62500, true), tags);
        QCOMPARE(tags.size(), std::size_t(2));
        QCOMPARE(tags[0].flv.data.toHex(), QByteArray("17 00 000000 " + QByteArray(RECORD)).replace(' ', ""));
        // The parameter sets also stay inside the frame: three units with lengths 6, 4 and 3.
        QCOMPARE(
            tags[1].flv.data.toHex(),
            QByteArray("170100000000000006 6742c015da05 00000004 68ce3c80 00000003 658884").replace(' ', ""));
    }

    void test_changed_parameter_sets_wait_for_a_key_frame() {
        FlvTagBuilder b;
        b.set_video_config(hex(EXTRADATA));
        std::vector<MediaTag> tags;
        b.add_video(packet("00000001 658884", 0, true), tags);
        b.set_video_config(hex(EXTRADATA)); // the same: nothing new
        b.add_video(packet("00000001 419a", 62500), tags);
        // Header, key frame and one more frame. A second header here would mean that setting equal
        // bytes counts as a change.
        QCOMPARE(tags.size(), std::size_t(3));
        tags.clear();
        // One SPS byte differs, 1e in place of 15. Frames that are not key frames are now
        // withheld, because the new header may go out only directly ahead of a key frame.
        b.set_video_config(hex("00000001 6742c01eda05 00000001 68ce3c80"));
        b.add_video(packet("00000001 419a", 125000), tags);
        QVERIFY(tags.empty());
        b.add_video(packet("00000001 658884", 187500, true), tags);
        QCOMPARE(tags.size(), std::size_t(2));
        QVERIFY(tags[0].sequence_header);
        // The first five bytes are the FLV video header, and the record starts after them.
        QCOMPARE(tags[0].flv.data.mid(5).toHex(),
                 hex("01 42c01e ff e1 0006 6742c01eda05 01 0004 68ce3c80").toHex());
        // The header takes the time of the key frame it precedes, 187500 us cut to 187 ms.
        QCOMPARE(tags[0].flv.timestamp_ms, 187u);

        tags.clear();
        b.reset_video(); // a new encoder: its configuration goes out again
        b.set_video_config(hex(EXTRADATA));
        b.add_video(packet("00000001 658884", 250000, true), tags);
        QCOMPARE(tags.size(), std::size_t(2));
        QVERIFY(tags[0].sequence_header);
    }

    void test_audio_without_configuration_is_not_framed() {
        FlvTagBuilder b;
        std::vector<MediaTag> tags;
        // With no audio configuration set, the packet yields no tag at all, neither a header nor
        // media.
        b.add_audio(packet("21aa", 0), tags);
        QVERIFY(tags.empty());
    }

    void test_meta_data_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");
        QTest::newRow("both") << true << true;
        QTest::newRow("video only") << true << false;
        QTest::newRow("audio only") << false << true;
    }
    void test_meta_data() {
        QFETCH(bool, video);
        QFETCH(bool, audio);
        std::optional<VideoSettings> v;
        std::optional<AudioSettings> a;
        // A stream left as nullopt must have no keys in the metadata, and the find() checks below
        // test for that.
        if (video)
            v = VideoSettings{};
        if (audio)
            a = AudioSettings{};
        const FlvTag tag = FlvTagBuilder::meta_data_tag(FlvTagBuilder::meta_data(v, a));
        QCOMPARE(tag.type, message_type::DATA_AMF0);
        const auto read = Amf0Reader::read_all(tag.data);
        QVERIFY(read.ok());
        QCOMPARE(read.values.size(), std::size_t(2));
        QCOMPARE(read.values[0].text(), QStringLiteral("onMetaData"));
        const Amf0Value& m = read.values[1];
        QCOMPARE(m.type(), platform::rtmp::Amf0Type::ECMA_ARRAY);
        QCOMPARE(m.find("width") != nullptr, video);
        QCOMPARE(m.find("audiocodecid") != nullptr, audio);
        // The settings are default-constructed, so these numbers pin the defaults: changing a
        // default means changing them here. 7 and 10 are FLV's codec ids for AVC and AAC.
        if (video) {
            QCOMPARE(m["width"].number_value(), 360.0);
            QCOMPARE(m["height"].number_value(), 240.0);
            QCOMPARE(m["framerate"].number_value(), 16.0);
            QCOMPARE(m["videocodecid"].number_value(), 7.0);
        }
        if (audio) {
            QCOMPARE(m["audiocodecid"].number_value(), 10.0);
            QCOMPARE(m["audiosamplerate"].number_value(), 11025.0);
            QVERIFY(m["stereo"].is_boolean() && !m["stereo"].boolean_value());
        }
    }

    void test_byte_budget_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<double>("expected");
        // The first advance only sets the clock. The balance is a quarter of the limit, 1000 / 4 =
        // 250.
        QTest::newRow("starts a quarter second in hand") << 1000 << Steps{{0, 0}} << 250.0;
        // 250 - 250 = 0, then half a second at 1000 bytes per second adds 500.
        QTest::newRow("fills at the limit") << 1000 << Steps{{0, 250}, {500, 0}} << 500.0;
        // 250 plus five seconds' worth would be 5250, and the ceiling of one second's bytes cuts
        // it to 1000.
        QTest::newRow("no more than a second") << 1000 << Steps{{0, 0}, {5000, 0}} << 1000.0;
        // 250 - 1050 = -800, and 200 ms pay back 200 of it. Debt is kept and not reset to 0.
        QTest::newRow("spending past it is debt") << 1000 << Steps{{0, 1050}, {200, 0}} << -600.0;
        // The balance is 0 at 1000 ms. The step to 500 neither adds nor moves the clock back, so
        // 1250 adds 250. Counting from 500 would give 750.
        QTest::newRow("time going back adds nothing")
            << 1000 << Steps{{1000, 250}, {500, 0}, {1250, 0}} << 250.0;
    }
    void test_byte_budget() {
        QFETCH(int, limit);
        QFETCH(Steps, steps);
        QFETCH(double, expected);
        ByteBudget budget(limit);
        for (const auto& [ms, bytes] : steps) {
            // Steps are in ms and the budget takes us. Time moves before the spending, so a step's
            // bytes are charged after its refill.
            budget.advance_to(ms * 1000);
            budget.spend(bytes);
        }
        QCOMPARE(budget.balance_bytes(), expected);
    }

    void test_byte_budget_lower_limit_lowers_the_ceiling() {
        ByteBudget budget(80000);
        budget.advance_to(0);
        // The budget starts with 80000 / 4 = 20000 bytes, more than a second at the new limit, so
        // the surplus is cut at once and not at the next advance.
        budget.set_limit(10000);
        QCOMPARE(budget.balance_bytes(), 10000.0);
        // Asking about a time before the last advance takes nothing away.
        QCOMPARE(budget.balance_at(-1000), 10000.0);
    }

    void test_file_sink_writes_what_the_reader_reads() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.flv"));
        // The last timestamp needs more than 24 bits, so the reader returns it whole only if the
        // sink also wrote FLV's extended timestamp byte.
        const std::vector<FlvTag> tags{
            FlvTagBuilder::meta_data_tag(FlvTagBuilder::meta_data(VideoSettings{}, std::nullopt)),
            FlvTag{message_type::VIDEO, 0, hex("1700000000") + hex(RECORD)},
            FlvTag{message_type::VIDEO, 0x01020304, hex("170100000000000001 65")},
        };
        {
            FlvFileSink sink(path, false, true);
            QVERIFY(sink.is_open());
            for (const FlvTag& t : tags)
                QVERIFY(sink.write(t));
            // One byte over the maximum is refused, and the refusal must leave no trace: the sink
            // still closes well, and the reader below finds just the three tags.
            QVERIFY(
                !sink.write(FlvTag{message_type::VIDEO, 0, QByteArray(FlvFileSink::MAX_TAG_BYTES + 1, 'x')}));
            QVERIFY(sink.close());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        FlvReader reader(bytes);
        QVERIFY(reader.header_has_video() && !reader.header_has_audio());
        FlvTag t;
        for (const FlvTag& expected : tags) {
            QVERIFY(reader.next(t));
            QCOMPARE(t.type, expected.type);
            QCOMPARE(t.timestamp_ms, expected.timestamp_ms);
            QCOMPARE(t.data, expected.data);
        }
        QVERIFY(!reader.next(t));
        QVERIFY(!reader.failed());
    }

    void test_file_sink_that_cannot_open() {
        // Construction reports a failed open through is_open() and error(), and a later write
        // returns false.
        FlvFileSink sink(QStringLiteral("/nonexistent-folder/out.flv"), true, true);
        QVERIFY(!sink.is_open());
        QVERIFY(!sink.error().isEmpty());
        QVERIFY(!sink.write(FlvTag{message_type::AUDIO, 0, hex("af01")}));
    }
};

// No GUI application is created, so these tests need no display.
QTEST_GUILESS_MAIN(TestEncodeFormats)
#include "tst_encode_formats.moc"
