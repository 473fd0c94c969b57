/*
 * Pins down the contract of EventDispatcher: who is called, in which order, and what happens when
 * listeners or receivers change in the middle of a dispatch. Most tests let one or more Recorders
 * write to a shared QStringList and compare the whole list, so a missing, extra or misplaced call
 * fails alike. The side effect of a Recorder is the hook that alters the dispatcher or destroys a
 * receiver while a dispatch is running. A plain struct and a typed event cover the other kinds of
 * receiver and handler.
 */
#include "platform/EventDispatcher.h"

#include <QTest>
#include <memory>

using platform::Event;
using platform::EventDispatcher;

namespace {

const QString PING = QStringLiteral("ping");

// An event with a payload, needed to see that a handler taking the derived type gets it and that
// cloning and printing keep it.
class ValueEvent : public Event {
public:
    ValueEvent(const QString& type, int value) : Event(type), value(value) {}
    // Type and value are all this class can be built from, so passing both on gives an equal copy.
    std::unique_ptr<Event> clone() const override { return std::make_unique<ValueEvent>(type(), value); }
    int value;

protected:
    QString class_name() const override { return QStringLiteral("ValueEvent"); }
    // These pairs follow the common fields in toString(); a value of 3 ends the text with
    // "value=3".
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("value"), QString::number(value)}};
    }
};

// Records every call in one shared journal, so that the order across receivers shows.
class Recorder : public QObject {
public:
    // The journal is borrowed and has to outlive the Recorder.
    Recorder(QString name, QStringList* journal) : name(std::move(name)), journal(journal) {}
    // on_a and on_b do the same under different names, so a test can tell two methods of one
    // receiver apart.
    void on_a(Event&) { journal->append(name + QStringLiteral(".a")); }
    void on_b(Event&) { journal->append(name + QStringLiteral(".b")); }
    void on_plain() { journal->append(name + QStringLiteral(".plain")); }
    void on_value(ValueEvent& e) { journal->append(name + QStringLiteral(".value=") + QString::number(e.value)); }

    QString name;
    QStringList* journal;
    std::function<void()> side_effect;
    // The entry is written before the side effect runs, so it stands ahead of anything the effect
    // causes. Calling an empty std::function would throw, hence the check.
    void on_side_effect(Event&) {
        journal->append(name + QStringLiteral(".side"));
        if (side_effect)
            side_effect();
    }
};

// A receiver that is not a QObject; it removes its listeners itself.
struct PlainReceiver {
    int calls = 0;
    void on_event(Event&) { ++calls; }
};

} // namespace

class TestEventDispatcher : public QObject {
    Q_OBJECT
private slots:
    void test_same_listener_twice_is_one() {
        QStringList journal;
        Recorder r(QStringLiteral("r"), &journal);
        EventDispatcher d;
        d.add_event_listener(PING, &r, &Recorder::on_a);
        d.add_event_listener(PING, &r, &Recorder::on_a);
        d.add_event_listener(PING, &r, &Recorder::on_a, 5);  // a second add keeps the first priority
        Event e(PING);
        d.dispatch_event(e);
        // Three adds and a single entry: the repeats, even the one with another priority, made no
        // further listener.
        QCOMPARE(journal, QStringList{QStringLiteral("r.a")});

        // One removal takes it away; no token needed.
        d.remove_event_listener(PING, &r, &Recorder::on_a);
        journal.clear();
        d.dispatch_event(e);
        QVERIFY(journal.isEmpty());
        QVERIFY(!d.has_event_listener(PING));
    }

    void test_listener_is_receiver_and_method() {
        QStringList journal;
        Recorder r1(QStringLiteral("r1"), &journal), r2(QStringLiteral("r2"), &journal);
        EventDispatcher d;
        d.add_event_listener(PING, &r1, &Recorder::on_a);
        d.add_event_listener(PING, &r1, &Recorder::on_b);
        d.add_event_listener(PING, &r2, &Recorder::on_a);
        d.remove_event_listener(PING, &r1, &Recorder::on_b);  // leaves r1.a and r2.a alone
        // The method and receiver match but the event type does not, so r2 must stay subscribed to
        // PING.
        d.remove_event_listener(QStringLiteral("other"), &r2, &Recorder::on_a);
        Event e(PING);
        d.dispatch_event(e);
        QCOMPARE(journal, (QStringList{QStringLiteral("r1.a"), QStringLiteral("r2.a")}));
    }

    // Higher priority goes first and equal priorities keep the order of adding: b and d have 10, a
    // and c the default, which gives b, d, a, c.
    void test_priority_then_subscription_order() {
        QStringList journal;
        Recorder a(QStringLiteral("a"), &journal), b(QStringLiteral("b"), &journal), c(QStringLiteral("c"), &journal),
            d_(QStringLiteral("d"), &journal);
        EventDispatcher d;
        d.add_event_listener(PING, &a, &Recorder::on_a);
        d.add_event_listener(PING, &b, &Recorder::on_a, 10);
        d.add_event_listener(PING, &c, &Recorder::on_a);
        d.add_event_listener(PING, &d_, &Recorder::on_a, 10);
        Event e(PING);
        d.dispatch_event(e);
        QCOMPARE(journal, (QStringList{QStringLiteral("b.a"), QStringLiteral("d.a"), QStringLiteral("a.a"),
                                       QStringLiteral("c.a")}));
    }

    void test_removed_during_dispatch_is_not_called() {
        QStringList journal;
        Recorder first(QStringLiteral("first"), &journal), second(QStringLiteral("second"), &journal);
        EventDispatcher d;
        // Takes second away while the dispatch that would reach it next is already running.
        first.side_effect = [&] { d.remove_event_listener(PING, &second, &Recorder::on_a); };
        d.add_event_listener(PING, &first, &Recorder::on_side_effect);
        d.add_event_listener(PING, &second, &Recorder::on_a);
        Event e(PING);
        d.dispatch_event(e);
        // second was still subscribed when the dispatch began, so a list fixed at the start is not
        // enough: each listener has to be checked again right before its call.
        QCOMPARE(journal, QStringList{QStringLiteral("first.side")});
    }

    void test_added_during_dispatch_waits_for_next() {
        QStringList journal;
        Recorder first(QStringLiteral("first"), &journal), late(QStringLiteral("late"), &journal);
        EventDispatcher d;
        // Priority 100 would put late ahead of first, so the next dispatch also shows that the
        // priority was kept.
        first.side_effect = [&] { d.add_event_listener(PING, &late, &Recorder::on_a, 100); };
        d.add_event_listener(PING, &first, &Recorder::on_side_effect);
        Event e(PING);
        d.dispatch_event(e);
        QCOMPARE(journal, QStringList{QStringLiteral("first.side")});
        journal.clear();
        d.dispatch_event(e);
        // The side effect runs again in this second dispatch and adds late once more; as a
        // duplicate it changes nothing, and late still appears only once.
        QCOMPARE(journal, (QStringList{QStringLiteral("late.a"), QStringLiteral("first.side")}));
    }

    void test_destroyed_receiver_is_dropped() {
        QStringList journal;
        EventDispatcher d;
        auto gone = std::make_unique<Recorder>(QStringLiteral("gone"), &journal);
        Recorder stays(QStringLiteral("stays"), &journal);
        d.add_event_listener(PING, gone.get(), &Recorder::on_a, 0, true);
        d.add_event_listener(PING, &stays, &Recorder::on_a);
        // Destroyed without any removal, so the dispatcher itself has to notice that the receiver
        // is gone.
        gone.reset();
        Event e(PING);
        d.dispatch_event(e);
        QCOMPARE(journal, QStringList{QStringLiteral("stays.a")});
    }

    void test_receiver_destroyed_by_earlier_listener() {
        QStringList journal;
        EventDispatcher d;
        Recorder killer(QStringLiteral("killer"), &journal);
        auto victim = std::make_unique<Recorder>(QStringLiteral("victim"), &journal);
        // The receiver dies during the dispatch, after its turn was already due; calling it then
        // would reach into freed memory.
        killer.side_effect = [&] { victim.reset(); };
        d.add_event_listener(PING, &killer, &Recorder::on_side_effect);
        d.add_event_listener(PING, victim.get(), &Recorder::on_a, 0, true);
        Event e(PING);
        d.dispatch_event(e);
        QCOMPARE(journal, QStringList{QStringLiteral("killer.side")});
    }

    void test_plain_receiver_and_handler_kinds() {
        QStringList journal;
        Recorder r(QStringLiteral("r"), &journal);
        PlainReceiver plain;
        EventDispatcher d;
        // Three handler shapes on one event type: one taking Event, one without arguments and one
        // taking ValueEvent.
        d.add_event_listener(PING, &plain, &PlainReceiver::on_event);
        d.add_event_listener(PING, &r, &Recorder::on_plain);
        d.add_event_listener(PING, &r, &Recorder::on_value);
        ValueEvent v(PING, 7);
        d.dispatch_event(v);
        Event bare(PING);  // not a ValueEvent: the typed handler is skipped
        d.dispatch_event(bare);
        QCOMPARE(plain.calls, 2);
        // The first two entries come from the ValueEvent, the last from the bare Event, where only
        // the handler without arguments writes to the journal.
        QCOMPARE(journal, (QStringList{QStringLiteral("r.plain"), QStringLiteral("r.value=7"),
                                       QStringLiteral("r.plain")}));
        // Nothing can tell the dispatcher when a plain struct dies, so its listener is removed by
        // hand; the count then stays at 2.
        d.remove_event_listener(PING, &plain, &PlainReceiver::on_event);
        d.dispatch_event(bare);
        QCOMPARE(plain.calls, 2);
    }

    void test_stop_immediate_propagation() {
        QStringList journal;
        Recorder first(QStringLiteral("first"), &journal), second(QStringLiteral("second"), &journal);
        EventDispatcher d;
        // Writes nothing to the journal, so the list shows only whether the listeners before and
        // after it ran.
        struct Stopper : QObject {
            void on(Event& e) { e.stop_immediate_propagation(); }
        } stopper;
        d.add_event_listener(PING, &first, &Recorder::on_a);
        d.add_event_listener(PING, &stopper, &Stopper::on);
        d.add_event_listener(PING, &second, &Recorder::on_a);
        Event e(PING);
        d.dispatch_event(e);
        // Stopping does not undo the call already made to first, but second has the same priority,
        // comes later and is left out.
        QCOMPARE(journal, QStringList{QStringLiteral("first.a")});
    }

    void test_to_string_and_clone() {
        ValueEvent v(PING, 3);
        // The type is quoted while numbers and flags are not. The phase reads 2 although this
        // event was never dispatched.
        QCOMPARE(v.toString(),
                 QStringLiteral("[ValueEvent type=\"ping\" bubbles=false cancelable=false eventPhase=2 value=3]"));
        // The copy is held as a plain Event, so equal text also proves that it is still a
        // ValueEvent with its value.
        auto copy = v.clone();
        QCOMPARE(copy->toString(), v.toString());
        QCOMPARE(Event(QStringLiteral("x"), true, true).toString(),
                 QStringLiteral("[Event type=\"x\" bubbles=true cancelable=true eventPhase=2]"));
    }
};

QTEST_GUILESS_MAIN(TestEventDispatcher)
#include "tst_event_dispatcher.moc"
