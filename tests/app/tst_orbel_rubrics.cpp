/*
 * Checks how OrbelRubrics loads, keeps and looks up its shared rubric catalogue, against a Site
 * that each test starts for itself. A test first tells the site how to answer the next list
 * request, then calls OrbelRubrics::init() and watches the returned deferred through Seen. The
 * number of list requests the site received shows whether a load was shared, kept or repeated. The
 * catalogue and the api settings are static and outlive a test, so cleanup() has to reset both.
 */
#include "model/orbelApiWrappers/OrbelRubrics.h"

#include "devsite/Site.h"
#include "entitylib/OrbelError.h"
#include "entitylib/api.h"
#include "entitylib/broadcast/OrbelBroadcastRubricList.h"

#include "platform/Diagnostics.h"
#include "platform/VirtualClock.h"

#include <QtTest>
#include <functional>
#include <memory>

using app::OrbelRubrics;
using devsite::Site;
using entitylib::OrbelError;
using entitylib::OrbelErrorPtr;
using entitylib::broadcast::OrbelBroadcastRubricListPtr;

namespace {

// Used both to order the site's next answer and to pick list requests out of its record, so it
// must equal the command the api sends.
const QString RUBRIC_LIST = QStringLiteral("orbel.broadcast.rubric.list");

using Setup = std::function<void(Site&)>;

// What the callbacks a caller attached received; each passes its value on,
// as a caller of the shared catalogue must.
struct Seen {
    int successes = 0;
    int errors = 0;
    QVariant last;

    // Both callbacks hold the shared pointer, so the counters live as long as the deferred keeps
    // the callbacks, even when the caller drops the result at once.
    static std::shared_ptr<Seen> on(const kit::DeferredPtr& deferred) {
        auto seen = std::make_shared<Seen>();
        deferred->when(
            [seen](const QVariant& v) {
                ++seen->successes;
                seen->last = v;
                // Handing the value on lets a second Seen on the same deferred receive the list
                // too.
                return v;
            },
            [seen](const QVariant& e) {
                ++seen->errors;
                seen->last = e;
                return QVariant();
            });
        return seen;
    }
    int calls() const { return successes + errors; }
    // Gives 0 when the last value is no error, for instance after a success. The tests expect 1035
    // or -1, so a missing error cannot pass for an expected one.
    int error_code() const {
        const auto e = last.value<OrbelErrorPtr>();
        return e ? e->code() : 0;
    }
};

// Counts over everything the present site has recorded; a site replaced through start_site() takes
// its count with it.
int rubric_requests(const Site& site) {
    int n = 0;
    for (const Site::Request& r : site.requests())
        n += r.command == RUBRIC_LIST;
    return n;
}

// Reads by index, so the result also shows the catalogue's order. An empty catalogue gives an
// empty list.
QList<int> catalogue_ids() {
    QList<int> ids;
    for (int i = 0; i < OrbelRubrics::rubric_count(); ++i)
        ids.append(OrbelRubrics::rubric(i)->id());
    return ids;
}

} // namespace

// QtTest runs init() and cleanup() around each test function and each of its data rows, so no row
// sees the catalogue of the one before.
class TestOrbelRubrics : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void one_request_in_flight();
    void finished_load_is_kept();
    void failed_load_is_forgotten_data();
    void failed_load_is_forgotten();
    void failed_load_ends_in_the_log_data();
    void failed_load_ends_in_the_log();
    void load_that_cannot_start_is_retried();
    void lookups_data();
    void lookups();
    void empty_catalogue();

private:
    void start_site(devsite::Config config);

    std::unique_ptr<platform::VirtualClock> _clock;
    std::unique_ptr<Site> _site;
    // One entry per call of the diagnostics sink, each holding the values passed in that call.
    QList<QStringList> _log;
};

void TestOrbelRubrics::init() {
    _clock = std::make_unique<platform::VirtualClock>();
    _log.clear();
    // The sink captures this, which is why cleanup() must take it off again.
    platform::Diagnostics::set_sink([this](const QStringList& values) { _log.append(values); });
    start_site(devsite::Config::for_tests());
}

// Called again inside a test, it replaces the running site and points the api at the new one's
// host.
void TestOrbelRubrics::start_site(devsite::Config config) {
    // Copied out first, because config is moved into the Site before the api needs the password.
    const QString dev_pass = config.dev_pass;
    _site = std::make_unique<Site>(std::move(config));
    QString why;
    QVERIFY2(_site->start(&why), qPrintable(why));
    entitylib::api::init(_site->host(), _site->host(), QStringLiteral("OrbelMobileBroadcast"), dev_pass,
                         _site->host());
}

void TestOrbelRubrics::cleanup() {
    // The sink goes last, so whatever is logged while the rest is torn down still lands in _log.
    OrbelRubrics::reset_for_tests();
    _site.reset();
    _clock.reset();
    entitylib::api::reset_for_tests();
    platform::Diagnostics::set_sink(nullptr);
}

void TestOrbelRubrics::one_request_in_flight() {
    const kit::DeferredPtr first = OrbelRubrics::init();
    const kit::DeferredPtr second = OrbelRubrics::init();
    // The same deferred, not an equal one: the second call joins the load already running.
    QCOMPARE(second, first);
    const auto seen_first = Seen::on(first);
    const auto seen_second = Seen::on(second);

    // Waits on the callback attached last; the one attached before it must have run by then, so it
    // is compared without waiting.
    QTRY_COMPARE(seen_second->successes, 1);
    QCOMPARE(seen_first->successes, 1);
    QCOMPARE(rubric_requests(*_site), 1);
    // The callers behind the catalogue get the list itself.
    QCOMPARE(seen_second->last.value<OrbelBroadcastRubricListPtr>()->list().size(), 5);
    QCOMPARE(catalogue_ids(), (QList<int>{11, 12, 15, 17, 23}));
}

void TestOrbelRubrics::finished_load_is_kept() {
    const kit::DeferredPtr loaded = OrbelRubrics::init();
    // QTRY_COMPARE evaluates its expression at every poll, so each poll attaches a new Seen. Those
    // attached early read 0; once the load is done the callback runs inside when() and the new one
    // reads 1.
    QTRY_COMPARE(Seen::on(loaded)->successes, 1);

    const kit::DeferredPtr again = OrbelRubrics::init();
    QCOMPARE(again, loaded);
    // Runs at once, inside when().
    const auto seen = Seen::on(again);
    QCOMPARE(seen->successes, 1);
    QCOMPARE(seen->last.value<OrbelBroadcastRubricListPtr>()->list().size(), 5);
    QCOMPARE(rubric_requests(*_site), 1);
}

// Each order spoils one answer only, so the retry in the same row gets the site's normal list. A
// refusal by the site keeps its own code, 1035, while a time-out or an unusable answer comes out
// as -1.
void TestOrbelRubrics::failed_load_is_forgotten_data() {
    QTest::addColumn<Setup>("order");
    QTest::addColumn<bool>("stall"); // then the request times out
    QTest::addColumn<int>("code");

    QTest::newRow("site error") << Setup([](Site& site) {
        site.fail_next(RUBRIC_LIST, OrbelError::RUBRIC_NOT_EXISTS, QStringLiteral("Нет"));
    }) << false << 1035;
    QTest::newRow("time-out") << Setup([](Site& site) { site.stall_next(RUBRIC_LIST, -1); }) << true << -1;
    QTest::newRow("not json") << Setup([](Site& site) { site.answer_next_raw(RUBRIC_LIST, "<html>"); })
                              << false << -1;
    // One good rubric beside a null: the whole answer is refused, and the good one must not stay
    // in the catalogue.
    QTest::newRow("null rubric") << Setup([](Site& site) {
        site.answer_next_raw(RUBRIC_LIST, R"({"result":{"rubrics":[{"id":1,"name":"a"},null]}})");
    }) << false << -1;
    QTest::newRow("rubrics not an array")
        << Setup([](Site& site) { site.answer_next_raw(RUBRIC_LIST, R"({"result":{"rubrics":{"id":1}}})"); })
        << false << -1;
}

void TestOrbelRubrics::failed_load_is_forgotten() {
    QFETCH(Setup, order);
    QFETCH(bool, stall);
    QFETCH(int, code);

    order(*_site);
    const kit::DeferredPtr failed = OrbelRubrics::init();
    const auto seen = Seen::on(failed);
    if (stall) {
        // The clock moves only after the site has the request, so the time-out strikes a request
        // that is really waiting for its answer.
        QTRY_COMPARE(rubric_requests(*_site), 1);
        _clock->advance(entitylib::api::REQUEST_TIMEOUT);
    }
    QTRY_COMPARE(seen->errors, 1);
    QCOMPARE(seen->error_code(), code);

    QCOMPARE(OrbelRubrics::rubric_count(), 0);
    QVERIFY(!OrbelRubrics::rubric(0));
    QVERIFY(!OrbelRubrics::rubric_by_name(QStringLiteral("Музыка")));

    const kit::DeferredPtr retry = OrbelRubrics::init();
    QVERIFY(retry != failed);
    QTRY_COMPARE(Seen::on(retry)->successes, 1);
    // The failed request and the retry make two.
    QCOMPARE(rubric_requests(*_site), 2);
    QCOMPARE(catalogue_ids(), (QList<int>{11, 12, 15, 17, 23}));
}

void TestOrbelRubrics::failed_load_ends_in_the_log_data() {
    QTest::addColumn<bool>("timeout");
    QTest::addColumn<QString>("json");
    QTest::newRow("site error") << false << QStringLiteral(R"({"code":1035,"message":"Нет рубрики"})");
    // No clock moves in this row: the test sends an answer that is not JSON, which ends in the
    // same error as a time-out, with code -1 and the message of TIMEOUT.
    QTest::newRow("time-out")
        << true << QStringLiteral(R"({"code":-1,"message":"%1"})").arg(OrbelError::TIMEOUT->message());
}

void TestOrbelRubrics::failed_load_ends_in_the_log() {
    QFETCH(bool, timeout);
    QFETCH(QString, json);

    if (timeout)
        _site->answer_next_raw(RUBRIC_LIST, "not json");
    else
        _site->fail_next(RUBRIC_LIST, 1035, QStringLiteral("Нет рубрики"));
    // As the shell does it: nothing attached.
    OrbelRubrics::init();
    // An error that no callback took makes one log entry of three parts: the request, the fixed
    // words and the error as JSON.
    QTRY_COMPARE(_log.size(), 1);
    QCOMPARE(_log.first(), (QStringList{QStringLiteral("[object OrbelRequest]"),
                                        QStringLiteral("unresolved error"), json}));
}

void TestOrbelRubrics::load_that_cannot_start_is_retried() {
    entitylib::api::init(QString(), QString(), QStringLiteral("OrbelMobileBroadcast"), QString(), QString());
    const kit::DeferredPtr failed = OrbelRubrics::init();
    QVERIFY(failed);
    // The load fails inside init() itself, so the deferred comes back already fired and its error
    // can be read without waiting.
    QVERIFY(failed->fired());
    QCOMPARE(Seen::on(failed)->error_code(), -1);

    start_site(devsite::Config::for_tests());
    const kit::DeferredPtr retry = OrbelRubrics::init();
    QVERIFY(retry != failed);
    QTRY_COMPARE(Seen::on(retry)->successes, 1);
    QCOMPARE(OrbelRubrics::rubric_count(), 5);
}

// The catalogue under test starts with 11, and that first rubric stands in for a name that is not
// found. Names match exactly: one trailing space or a small first letter already leads to 11.
void TestOrbelRubrics::lookups_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");

    QTest::newRow("exact") << QStringLiteral("Путешествия") << 15;
    QTest::newRow("the first of two of one name") << QStringLiteral("Музыка") << 12;
    QTest::newRow("letter case counts") << QStringLiteral("музыка") << 11;
    QTest::newRow("spaces count") << QStringLiteral("Музыка ") << 11;
    QTest::newRow("unknown") << QStringLiteral("Кулинария") << 11;
    QTest::newRow("empty") << QString() << 11;
}

void TestOrbelRubrics::lookups() {
    QFETCH(QString, name);
    QFETCH(int, id);

    devsite::Config config = devsite::Config::for_tests();
    // Two rubrics share a name on purpose; the lookup must give 12, the earlier one, and not 13.
    config.rubrics = {{11, QStringLiteral("Общение")},
                      {12, QStringLiteral("Музыка")},
                      {13, QStringLiteral("Музыка")},
                      {15, QStringLiteral("Путешествия")}};
    start_site(config);

    // Before the load there is no first rubric to fall back on, so even a known name gives null.
    QVERIFY(!OrbelRubrics::rubric_by_name(name));
    QTRY_COMPARE(Seen::on(OrbelRubrics::init())->successes, 1);

    QCOMPARE(catalogue_ids(), (QList<int>{11, 12, 13, 15}));
    // Four rubrics make 0 to 3 the valid indices; the values just outside give null.
    QVERIFY(!OrbelRubrics::rubric(-1));
    QVERIFY(!OrbelRubrics::rubric(4));
    const auto found = OrbelRubrics::rubric_by_name(name);
    QVERIFY(found);
    QCOMPARE(found->id(), id);
}

void TestOrbelRubrics::empty_catalogue() {
    _site->answer_next_raw(RUBRIC_LIST, R"({"result":{"rubrics":[]},"id":null})");
    const kit::DeferredPtr loaded = OrbelRubrics::init();
    QTRY_COMPARE(Seen::on(loaded)->successes, 1);

    QCOMPARE(OrbelRubrics::rubric_count(), 0);
    QVERIFY(!OrbelRubrics::rubric(0));
    // With no rubrics the fallback has nothing to return, so the lookup gives null here as well.
    QVERIFY(!OrbelRubrics::rubric_by_name(QStringLiteral("Музыка")));
    // A success, however empty, is kept.
    QCOMPARE(OrbelRubrics::init(), loaded);
    QCOMPARE(rubric_requests(*_site), 1);
}

// Needs no window, only a core application whose event loop serves the requests while QTRY_COMPARE
// waits.
QTEST_GUILESS_MAIN(TestOrbelRubrics)
#include "tst_orbel_rubrics.moc"
