// The cost of the event paths every model and screen runs on: dispatching to a
// set of listeners, and a deferred result's pipeline.
#include "kit/defer/DeferredObject.h"
#include "platform/EventDispatcher.h"

#include <QObject>
#include <benchmark/benchmark.h>

namespace {

// Times one dispatch to 1, 8 and 64 receivers, and the whole life of a deferred object from
// construction through four callbacks to its resolved value.
class Receiver : public QObject {
public:
    int hits = 0;
    void on_event(platform::Event&) { ++hits; }
};

void BM_dispatch_to_listeners(benchmark::State& state) {
    platform::EventDispatcher dispatcher;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < state.range(0); ++i) {
        // Held by pointer, so that a receiver keeps its address when the vector grows after
        // registration.
        receivers.push_back(std::make_unique<Receiver>());
        dispatcher.add_event_listener(QStringLiteral("tick"), receivers.back().get(), &Receiver::on_event);
    }
    platform::Event event(QStringLiteral("tick"));
    for (auto _ : state)
        dispatcher.dispatch_event(event);
    // Counts deliveries, not dispatches: with 64 listeners one iteration adds 64 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_dispatch_to_listeners)->Arg(1)->Arg(8)->Arg(64);

void BM_deferred_pipeline(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the loop, so construction and registration are part of the time.
        auto deferred = std::make_shared<kit::DeferredObject>();
        for (int i = 0; i < 4; ++i)
            deferred->when([](const QVariant& v) { return QVariant(v.toInt() + 1); });
        deferred->resolve(QVariant(1), QVariant());
        benchmark::DoNotOptimize(deferred->success_value());
    }
}
BENCHMARK(BM_deferred_pipeline);

} // namespace

BENCHMARK_MAIN();
