// Our AMF0 reader against librtmp's AMF_Decode on the same bytes, in one run,
// and the chunk reader's throughput. Prints the figures and the ratios.
//   bench_amf0 [milliseconds per measurement, default 300]
//   bench_amf0 --calls N [vector]   each decoder N times on each vector (or on
//                          the one of that index, from 0), untimed: for counting
//                          instructions (valgrind --tool=callgrind)
#include "platform/rtmp/Amf0Reader.h"
#include "platform/rtmp/Amf0Writer.h"
#include "platform/rtmp/ChunkReader.h"
#include "platform/rtmp/ChunkWriter.h"
#include "platform/rtmp/CommandMessage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>
#include <librtmp/amf.h>
#include <vector>

using namespace platform::rtmp;
using Clock = std::chrono::steady_clock;

namespace {

int g_budget_ms = 300;
volatile std::size_t g_sink = 0;

// Nanoseconds per call over one run of about ms milliseconds.
double run_for(const std::function<void()>& f, int ms) {
    std::size_t n = 0;
    const auto start = Clock::now();
    const auto until = start + std::chrono::milliseconds(ms);
    auto now = start;
    do {
        for (int i = 0; i < 64; ++i)
            f();
        n += 64;
        now = Clock::now();
    } while (now < until);
    return std::chrono::duration<double, std::nano>(now - start).count() / double(n);
}

// Nanoseconds per call, the best of five runs of about budget/5 each.
double measure(const std::function<void()>& f) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
        best = std::min(best, run_for(f, g_budget_ms / 5));
    return best;
}

// Two decoders, the best of eight runs of about budget/8 each, taken in
// turns: on a shared machine a burst of load then slows both, not one.
std::pair<double, double> measure_both(const std::function<void()>& f, const std::function<void()>& g) {
    std::pair<double, double> best{1e30, 1e30};
    for (int round = 0; round < 8; ++round) {
        best.first = std::min(best.first, run_for(f, g_budget_ms / 8));
        best.second = std::min(best.second, run_for(g, g_budget_ms / 8));
    }
    return best;
}

Amf0Value sync_data(int i) {
    return Amf0Value::object({{"visible", 1},
                              {"title", "Broadcast number " + std::to_string(i)},
                              {"description", "A description that runs a little longer"},
                              {"rubric_name", "Music"},
                              {"moderated", 3},
                              {"password_set_by", "2"},
                              {"broadcastBanned", 0},
                              {"broadcastDelete", "0"}});
}

QByteArray on_status_command() {
    Amf0Value info = Amf0Value::object({{"level", "status"},
                                        {"code", "NetStream.Publish.Start"},
                                        {"description", "Start publishing stream cam1."},
                                        {"details", "cam1"},
                                        {"clientid", "ASAAAABmGXYA"}});
    return CommandMessage{QStringLiteral("onStatus"), 0, Amf0Value::null(), {info}}.encode();
}

// The data of a shared object's change event: name, value, name, value.
QByteArray shared_object_sync_body() {
    QByteArray out;
    Amf0Writer w(out);
    w.write_name("objData");
    w.write(sync_data(1));
    w.write_name("onliners");
    w.write(Amf0Value(12));
    return out;
}

QByteArray twenty_objects() {
    std::vector<Amf0Value> values;
    for (int i = 0; i < 20; ++i)
        values.push_back(sync_data(i));
    return Amf0Writer::encode_all(values);
}

struct Vector {
    const char* name;
    QByteArray bytes;
    bool named; // name-value pairs, as librtmp's bDecodeName reads them
};

// Both decode into a tree of their own and free it. Ours does a little more:
// librtmp's strings and names stay pointers into the input (it copies none),
// while ours copies every text into the values, which own it and outlive the
// input.
std::size_t decode_ours(const Vector& v) {
    if (!v.named) {
        Amf0ReadResult r = Amf0Reader::read_all(v.bytes);
        return r.values.size();
    }
    Amf0Reader reader(v.bytes);
    std::vector<Amf0Member> pairs;
    pairs.reserve(4);
    while (!reader.at_end()) {
        Amf0Member m;
        if (!reader.read_name(m.name) || !reader.read(m.value))
            std::abort();
        pairs.push_back(std::move(m));
    }
    return pairs.size();
}

std::size_t decode_librtmp(const Vector& v) {
    AMFObject obj;
    const int used = AMF_Decode(&obj, const_cast<char*>(v.bytes.constData()),
                                static_cast<int>(v.bytes.size()), v.named ? TRUE : FALSE);
    if (used != v.bytes.size())
        std::abort();
    const std::size_t n = static_cast<std::size_t>(obj.o_num);
    AMF_Reset(&obj);
    return n;
}

std::vector<Vector> amf0_vectors() {
    return {{"onStatus command", on_status_command(), false},
            {"shared-object sync body", shared_object_sync_body(), true},
            {"20 objects", twenty_objects(), false}};
}

void bench_amf0() {
    const std::vector<Vector> vectors = amf0_vectors();
    std::printf("AMF0 decode, the same bytes (ns per decode, best of 8 in turns; ratio = librtmp / ours)\n");
    std::printf("%-26s %6s %12s %12s %8s %10s\n", "vector", "bytes", "librtmp ns", "ours ns", "ratio",
                "ours MB/s");
    double worst = 1e30;
    for (const Vector& v : vectors) {
        if (decode_ours(v) != decode_librtmp(v))
            std::abort();
        const auto [theirs, ours] = measure_both([&] { g_sink = g_sink + decode_librtmp(v); },
                                                 [&] { g_sink = g_sink + decode_ours(v); });
        const double ratio = theirs / ours;
        worst = std::min(worst, ratio);
        std::printf("%-26s %6lld %12.1f %12.1f %7.2fx %10.0f\n", v.name,
                    static_cast<long long>(v.bytes.size()), theirs, ours, ratio,
                    double(v.bytes.size()) / ours * 1e3);
    }
    std::printf("target: ours at least 1.5x as fast on every vector: %s (lowest %.2fx)\n\n",
                worst >= 1.5 ? "met" : "NOT MET", worst);
}

void bench_chunks() {
    std::printf("Chunk reader throughput (1000 video messages, fed in 64 KiB reads)\n");
    std::printf("%-12s %-12s %12s %10s\n", "message", "chunk size", "MB/s", "us/msg");
    for (int message_bytes : {8192, 200}) {
        for (std::uint32_t chunk_size : {128u, 4096u}) {
            ChunkWriter writer;
            writer.set_chunk_size(chunk_size);
            QByteArray stream;
            const QByteArray payload(message_bytes, 'v');
            for (int i = 0; i < 1000; ++i)
                writer.write(chunk_stream::VIDEO, message_type::VIDEO, std::uint32_t(i * 40), 1, payload,
                             stream);
            // The reader learns the chunk size as a peer would tell it.
            QByteArray prefix;
            ChunkWriter control;
            control.write(RtmpMessage{message_type::SET_CHUNK_SIZE, 0, 0, chunk_stream::CONTROL,
                                      QByteArray::fromHex("00000000")},
                          prefix);
            prefix[prefix.size() - 4] = static_cast<char>(chunk_size >> 24);
            prefix[prefix.size() - 3] = static_cast<char>(chunk_size >> 16);
            prefix[prefix.size() - 2] = static_cast<char>(chunk_size >> 8);
            prefix[prefix.size() - 1] = static_cast<char>(chunk_size);
            stream.prepend(prefix);
            std::vector<RtmpMessage> out;
            out.reserve(1001);
            const double ns = measure([&] {
                ChunkReader reader;
                out.clear();
                for (qsizetype i = 0; i < stream.size(); i += 65536)
                    reader.feed(
                        QByteArrayView(stream).sliced(i, std::min<qsizetype>(65536, stream.size() - i)), out);
                if (out.size() != 1001)
                    std::abort();
                g_sink = g_sink + out.size();
            });
            std::printf("%-12d %-12u %12.0f %10.2f\n", message_bytes, chunk_size,
                        double(stream.size()) / ns * 1e3, ns / 1000.0 / 1000.0);
        }
    }
}

// A fixed amount of work, so that both decoders' instructions can be counted.
// Each decoder runs in a function of its own, not inlined, for callgrind's
// --toggle-collect.
[[gnu::noinline]] void count_librtmp(const Vector& v, int calls) {
    for (int i = 0; i < calls; ++i)
        g_sink = g_sink + decode_librtmp(v);
}
[[gnu::noinline]] void count_ours(const Vector& v, int calls) {
    for (int i = 0; i < calls; ++i)
        g_sink = g_sink + decode_ours(v);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string_view(argv[1]) == "--calls") {
        const int calls = std::max(1, std::atoi(argv[2]));
        const int only = argc > 3 ? std::atoi(argv[3]) : -1;
        const std::vector<Vector> vectors = amf0_vectors();
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            if (only >= 0 && std::size_t(only) != i)
                continue;
            const Vector& v = vectors[i];
            // One of each first, so that one-time set-up is not counted.
            g_sink = g_sink + decode_librtmp(v) + decode_ours(v);
            count_librtmp(v, calls);
            count_ours(v, calls);
            std::printf("%s: %d calls each\n", v.name, calls);
        }
        return 0;
    }
    if (argc > 1)
        g_budget_ms = std::max(50, std::atoi(argv[1]));
    bench_amf0();
    bench_chunks();
    return 0;
}
