/*
 * Runs the synthetic microphone on a virtual clock and checks the sound it gives: its pitch,
 * level, sample count and time stamps. A listener connects and acquires the microphone, the test
 * advances the clock, and the pieces that arrive are joined into one run of 16-bit samples to be
 * counted and measured. Rate and gain are set before the listener starts, except in the test that
 * changes the rate midway.
 */
#include "platform/VirtualClock.h"
#include "platform/media/MediaClock.h"
#include "platform/media/SyntheticMicrophone.h"

#include <QSignalSpy>
#include <QTest>
#include <cstring>

using platform::VirtualClock;
using platform::media::MediaClock;
using platform::media::Microphone;
using platform::media::SyntheticMicrophone;

namespace {

// An encoder's end of the microphone: keeps every piece.
struct Listener : QObject {
    // Connects before it acquires, so the first piece can't be missed. Nothing is released by
    // hand: the listener's destruction ends its hold.
    explicit Listener(Microphone& microphone) {
        connect(&microphone, &Microphone::pcm_captured, this,
                [this](const QByteArray& bytes, int rate_hz, qint64 capture_us) {
                    // The rate is kept with each piece, because it can change between two pieces
                    // of one listener.
                    pieces.append({bytes, rate_hz, capture_us});
                });
        microphone.acquire(this);
    }
    struct Piece {
        QByteArray bytes;
        int rate_hz = 0;
        qint64 capture_us = 0;
    };
    QList<Piece> pieces;

    // Joins the pieces in order of arrival, reading each as 16-bit samples in the machine's own
    // byte order. An odd last byte would be left out. The list is built anew at each call.
    QList<qint16> samples() const {
        QList<qint16> all;
        for (const Piece& piece : pieces) {
            for (qsizetype i = 0; i + 1 < piece.bytes.size(); i += 2) {
                qint16 s = 0;
                // Copied rather than read through a cast pointer, which could break the rules on
                // alignment and aliasing.
                std::memcpy(&s, piece.bytes.constData() + i, 2);
                all.append(s);
            }
        }
        return all;
    }
    // Samples are widened to int before abs, since 32768, the size of the lowest sample, doesn't
    // fit in 16 bits. Without samples the peak is 0.
    int peak() const {
        int p = 0;
        for (qint16 s : samples())
            p = std::max(p, std::abs(int(s)));
        return p;
    }
};

} // namespace

class TestMediaMicrophone : public QObject {
    Q_OBJECT
private slots:
    void test_tone_at_11025_hz() {
        VirtualClock clock;
        SyntheticMicrophone microphone;
        // Rates are set by their short name in kHz; the true rate behind 11 is 11025 Hz.
        microphone.set_rate(11);
        QCOMPARE(microphone.rate(), 11);
        QCOMPARE(microphone.rate_hz(), 11025);
        Listener listener(microphone);
        const qint64 start_us = MediaClock::now_us();
        clock.advance(1000);

        const QList<qint16> samples = listener.samples();
        QCOMPARE(samples.size(), 11025);
        // Pieces follow one another without gap or overlap.
        qint64 made = 0;
        for (const Listener::Piece& piece : listener.pieces) {
            QCOMPARE(piece.rate_hz, 11025);
            QCOMPARE(piece.bytes.size() % 2, 0);
            // The stamp follows from all samples made so far, not from the piece before, so
            // rounding can't add up: after 1102 samples it is 99954 us past the start. The count
            // is 64 bits wide because 11025 * 1000000 overflows an int.
            QCOMPARE(piece.capture_us, start_us + made * 1000000 / 11025);
            made += piece.bytes.size() / 2;
        }
        // 440 Hz: 880 sign changes a second, at half of full scale.
        int crossings = 0;
        for (int i = 1; i < samples.size(); ++i) {
            // Zero counts as positive, so a wave that passes exactly through zero is counted once
            // and not twice.
            if ((samples[i - 1] < 0) != (samples[i] < 0))
                ++crossings;
        }
        QVERIFY2(std::abs(crossings - 880) <= 2, qPrintable(QString::number(crossings)));
        // Samples seldom fall right on the crest of the wave, hence the one percent of leeway.
        QVERIFY(std::abs(listener.peak() - SyntheticMicrophone::AMPLITUDE) <=
                SyntheticMicrophone::AMPLITUDE / 100);

        // The next second goes on where the first ended.
        clock.advance(1000);
        QCOMPARE(listener.samples().size(), 2 * 11025);
    }

    // The gain is a percentage held within 0 to 100, and one that isn't a number becomes silence.
    void test_gain_scales_the_samples_data() {
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("taken");
        QTest::addColumn<int>("peak");
        QTest::newRow("as captured") << 100.0 << 100.0 << SyntheticMicrophone::AMPLITUDE;
        QTest::newRow("half") << 50.0 << 50.0 << SyntheticMicrophone::AMPLITUDE / 2;
        QTest::newRow("silent") << 0.0 << 0.0 << 0;
        QTest::newRow("above the top") << 150.0 << 100.0 << SyntheticMicrophone::AMPLITUDE;
        QTest::newRow("below zero") << -1.0 << 0.0 << 0;
        QTest::newRow("not a number") << qQNaN() << 0.0 << 0;
    }
    void test_gain_scales_the_samples() {
        QFETCH(double, gain);
        QFETCH(double, taken);
        QFETCH(int, peak);
        VirtualClock clock;
        SyntheticMicrophone microphone;
        microphone.set_rate(11);
        microphone.set_gain(gain);
        QCOMPARE(microphone.gain(), taken);
        Listener listener(microphone);
        // 200 ms hold 88 periods of 440 Hz, plenty for some samples to come close to the crest.
        clock.advance(200);
        QVERIFY(!listener.pieces.isEmpty());
        // The extra 1 allows for rounding where one percent of the peak is nothing, as in the
        // silent rows.
        QVERIFY2(std::abs(listener.peak() - peak) <= peak / 100 + 1,
                 qPrintable(QString::number(listener.peak())));
    }

    // A rate between steps goes to the nearer one: 12 is 1 from 11 but 4 from 16. The lowest step
    // is half of 11025, 5512.5, cut to a whole 5512.
    void test_rate_steps_data() {
        QTest::addColumn<int>("khz");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("hz");
        QTest::newRow("5") << 5 << 5 << 5512;
        QTest::newRow("8") << 8 << 8 << 8000;
        QTest::newRow("11") << 11 << 11 << 11025;
        QTest::newRow("16") << 16 << 16 << 16000;
        QTest::newRow("22") << 22 << 22 << 22050;
        QTest::newRow("44") << 44 << 44 << 44100;
        QTest::newRow("12 takes the nearest") << 12 << 11 << 11025;
        QTest::newRow("0 takes the lowest") << 0 << 5 << 5512;
        QTest::newRow("96 takes the highest") << 96 << 44 << 44100;
    }
    void test_rate_steps() {
        QFETCH(int, khz);
        QFETCH(int, step);
        QFETCH(int, hz);
        VirtualClock clock;
        SyntheticMicrophone microphone;
        microphone.set_rate(khz);
        QCOMPARE(microphone.rate(), step);
        QCOMPARE(microphone.rate_hz(), hz);
        Listener listener(microphone);
        clock.advance(1000);
        // A full second gives exactly the nominal count, at 5512 Hz too.
        QCOMPARE(listener.samples().size(), hz);
    }

    void test_rate_change_while_running() {
        VirtualClock clock;
        SyntheticMicrophone microphone;
        microphone.set_rate(11);
        Listener listener(microphone);
        QSignalSpy changed(&microphone, &Microphone::rate_changed);
        clock.advance(510);
        // The change itself has to hand out what is still due at the old rate: 11025 * 510 / 1000
        // = 5622 samples, the fraction cut off.
        microphone.set_rate(22);
        QCOMPARE(changed.size(), 1);
        // What was due at the old rate came out before the change, and nothing is lost.
        QCOMPARE(listener.samples().size(), 11025 * 510 / 1000);
        QCOMPARE(listener.pieces.last().rate_hz, 11025);
        // Pieces from this index on belong to the new rate.
        const int before = int(listener.pieces.size());
        clock.advance(990); // to the next piece's time: 1500 ms
        int after = 0;
        for (int i = before; i < listener.pieces.size(); ++i) {
            QCOMPARE(listener.pieces[i].rate_hz, 22050);
            after += int(listener.pieces[i].bytes.size() / 2);
        }
        // 22050 * 990 / 1000 = 21829: the new rate's count starts at the change, with no part of a
        // sample carried over from the old one.
        QCOMPARE(after, 22050 * 990 / 1000);
        microphone.set_rate(22);
        QCOMPARE(changed.size(), 1);
    }

    void test_silent_while_unused() {
        VirtualClock clock;
        SyntheticMicrophone microphone;
        // The spy listens without acquiring, so it must hear nothing until a listener holds the
        // microphone.
        QSignalSpy pcm(&microphone, &Microphone::pcm_captured);
        clock.advance(1000);
        QCOMPARE(pcm.size(), 0);
        {
            Listener listener(microphone);
            clock.advance(100);
            QVERIFY(!listener.pieces.isEmpty());
        }
        // The listener's end released it.
        QVERIFY(!microphone.active());
        // Taken after the listener is gone; an unchanged count a second later shows that the
        // capture has really stopped.
        const qsizetype heard = pcm.size();
        clock.advance(1000);
        QCOMPARE(pcm.size(), heard);
    }
};

QTEST_MAIN(TestMediaMicrophone)
#include "tst_media_microphone.moc"
