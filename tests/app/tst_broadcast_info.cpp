/*
 * Tests how the user's broadcast is found, created and saved and how its publish point is looked
 * up, with the real models talking to a site in this process. A typical test builds a Shell, logs
 * in through session_for(), which leaves the request list empty, prepares the site's next answer
 * and calls the model. It then checks the events, the error overlay and the requests received.
 * Answers arrive in real time, hence the QTRY macros, while time-outs follow the shell's clock,
 * which a test advances by hand. The models' state is static and outlives the Shell, so cleanup()
 * has to reset it.
 */
#include "Main.h"
#include "controller/ErrorCtrl.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/LocalStore.h"
#include "model/UserModel.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"

#include "entitylib/api.h"
#include "entitylib/broadcast/OrbelBroadcastRubric.h"

#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

using app::ApiModel;
using app::BroadcastApi;
using app::BroadcastInfo;
using app::BroadcastModel;

namespace {

// The names by which requests are counted in commands() and by which the site is told to refuse,
// stall or garble its next answer.
const QString LOOKUP = QStringLiteral("orbel.broadcast.list.by.user");
const QString CREATE = QStringLiteral("orbel.broadcast.create");
const QString CHANGE = QStringLiteral("orbel.broadcast.change.details");
// A path and not a command: commands() lists a request by its path when it carries no command.
const QString ADDRESS = QStringLiteral("/broadcast/view/url/");
const QString RUBRICS = QStringLiteral("orbel.broadcast.rubric.list");
// Expected after a time-out and also when the catalogue has failed too often.
const QString UNAVAILABLE = QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around each test, or around each row
// where a _data slot supplies rows. One site serves them all, so what a test changes there is
// still there for the next.
class TestBroadcastInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void init() { _site.site->clear_requests(); }
    // Runs after the test function has returned, so its local Shell is already gone when the
    // models are reset.
    void cleanup() {
        SiteFixture::forget_session();
    }

    void test_found_broadcast_costs_one_request() {
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        Journal updates;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);  // one subscription
        BroadcastInfo::update();
        QTRY_COMPARE(updates.types.size(), 1);
        // One lookup; the publisher that the update makes then asks for its publish point.
        QCOMPARE(_site.commands().first(), LOOKUP);
        // Counts the lookup by name, since the number of requests that follow it depends on how
        // far the publisher has got.
        QCOMPARE(_site.commands().count(LOOKUP), 1);
        QVERIFY(!_site.commands().contains(CREATE));
        const QJsonObject site = _site.site->broadcast_of(QStringLiteral("demo"));
        QCOMPARE(BroadcastInfo::id, site.value(QStringLiteral("id")).toInt());
        QCOMPARE(BroadcastInfo::title.value_or(QString()), site.value(QStringLiteral("title")).toString());
        QCOMPARE(BroadcastInfo::link.value_or(QString()), site.value(QStringLiteral("url")).toString());
        // The view ticket is read from the user model, not from BroadcastInfo.
        QCOMPARE(ApiModel::user_model()->current_ticket.value_or(QString()),
                 site.value(QStringLiteral("viewTicket")).toString());
        QVERIFY(BroadcastInfo::rubric);
        const QJsonObject lookup = _site.site->requests().first().params;
        QCOMPARE(lookup.value(QStringLiteral("login")).toString(), QStringLiteral("demo"));
        // Compared as QJsonValue so that the type counts as well: the number 1 or the text "true"
        // would fail here.
        QCOMPARE(lookup.value(QStringLiteral("fetchTotal")), QJsonValue(true));
        QCOMPARE(lookup.value(QStringLiteral("from")), QJsonValue(0));
    }

    // An empty lookup and a refusal with 1050 both have to lead to a create. In the last row the
    // catalogue is not loaded beforehand, so the create has to wait for it to get a rubric.
    void test_missing_broadcast_is_created_once_data() {
        QTest::addColumn<bool>("lookup_refused");
        QTest::addColumn<bool>("rubrics_loaded");
        QTest::newRow("empty lookup") << false << true;
        QTest::newRow("lookup refused with 1050") << true << true;
        QTest::newRow("catalogue not loaded yet: waited for") << false << false;
    }
    void test_missing_broadcast_is_created_once() {
        QFETCH(bool, lookup_refused);
        QFETCH(bool, rubrics_loaded);
        Shell shell(QSize(960, 640));
        // load_rubrics() sends a request before any login, so the API needs its hosts and
        // developer data by now.
        entitylib::api::init(_site.site->host(), _site.site->host(), app::Settings::dev_id, app::Settings::dev_pass(),
                             _site.site->host());
        if (rubrics_loaded)
            load_rubrics();
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        // Removed only after the login, so it is the update() below that has to find it missing.
        _site.site->remove_broadcast(QStringLiteral("demo"));
        if (lookup_refused)
            _site.site->fail_next(LOOKUP, 1050, QStringLiteral("no user"));
        Journal updates;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);
        BroadcastInfo::update();
        // One event for the whole chain of lookup and create, not one for each request.
        QTRY_COMPARE(updates.types.size(), 1);
        const QStringList sent = _site.commands();
        QCOMPARE(sent.count(LOOKUP), 1);
        QCOMPARE(sent.count(CREATE), 1);
        // The create comes after whatever it had to wait for, the catalogue included, and nothing
        // has followed it by the time of the event.
        QCOMPARE(sent.last(), CREATE);
        QJsonObject create;
        for (const auto& r : _site.site->requests())
            if (r.command == CREATE)
                create = r.params;
        QCOMPARE(create.value(QStringLiteral("title")).toString(), QStringLiteral("Трансляция с телефона"));
        QCOMPARE(create.value(QStringLiteral("visible")), QJsonValue(0));
        QCOMPARE(create.value(QStringLiteral("commentsAccess")), QJsonValue(3));
        QCOMPARE(create.value(QStringLiteral("deletable")), QJsonValue(0));
        QCOMPARE(create.value(QStringLiteral("description")).toString(), QString());
        // A new broadcast gets the first rubric of the site's catalogue.
        QCOMPARE(create.value(QStringLiteral("rubricId")).toInt(), _site.config.rubrics.first().id);
        // Unlike the lookup, the create does not name the user.
        QVERIFY(!create.contains(QStringLiteral("login")));
        QVERIFY(_site.site->user_has_broadcast(QStringLiteral("demo")));
        // The id must be the one the site gave the new broadcast, not that of the removed one.
        QCOMPARE(BroadcastInfo::id, _site.site->broadcast_of(QStringLiteral("demo")).value(QStringLiteral("id")).toInt());
    }

    // The first row spoils a load before update() is called, the others spoil those that update()
    // itself waits for. One bad answer must be made good by another attempt; two reach the limit
    // when CATALOGUE_ATTEMPTS is 2.
    void test_bad_catalogue_reply_does_not_stop_the_create_data() {
        QTest::addColumn<bool>("failed_before_the_login");
        QTest::addColumn<int>("bad_answers_waited_for");
        QTest::newRow("the start-up load failed") << true << 0;
        QTest::newRow("the load waited for fails once") << false << 1;
        QTest::newRow("it fails twice: the time-out message") << false << 2;
    }
    // One bad answer to the catalogue must not cost a new user the first login.
    void test_bad_catalogue_reply_does_not_stop_the_create() {
        QFETCH(bool, failed_before_the_login);
        QFETCH(int, bad_answers_waited_for);
        Shell shell(QSize(960, 640));
        entitylib::api::init(_site.site->host(), _site.site->host(), app::Settings::dev_id,
                             app::Settings::dev_pass(), _site.site->host());
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        _site.site->remove_broadcast(QStringLiteral("demo"));
        if (failed_before_the_login) {
            // The object is never closed, so the answer cannot be parsed as JSON and the load
            // fails although the site replied.
            _site.site->answer_next_raw(RUBRICS, QByteArray("{\"result\": 7"));
            bool failed = false;
            // Only the failure handler matters; it hands the error on and sets the flag.
            app::OrbelRubrics::init()->when({}, [&](const QVariant& e) {
                failed = true;
                return e;
            });
            // The failure must be over before update() is called; otherwise update() could join
            // this load instead of needing a new one.
            QTRY_VERIFY(failed);
        }
        // One bad answer for each attempt that is to fail; the attempt after them gets the real
        // catalogue.
        for (int i = 0; i < bad_answers_waited_for; ++i)
            _site.site->answer_next_raw(RUBRICS, QByteArray("{\"result\": 7"));
        Journal updates;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);
        BroadcastInfo::update();
        // Once the attempts are used up there must be a message, no create and no UPDATE, and the
        // interface must be usable again.
        if (bad_answers_waited_for >= BroadcastInfo::CATALOGUE_ATTEMPTS) {
            QTRY_COMPARE(shell.shown_error(), UNAVAILABLE);
            QCOMPARE(_site.commands().count(RUBRICS), BroadcastInfo::CATALOGUE_ATTEMPTS);
            QVERIFY(!_site.commands().contains(CREATE));
            QVERIFY(updates.types.isEmpty());
            QVERIFY(shell.root->ui_enabled());
            return;
        }
        QTRY_COMPARE(updates.types.size(), 1);
        const QStringList sent = _site.commands();
        QCOMPARE(sent.count(CREATE), 1);
        QCOMPARE(sent.last(), CREATE);
        QVERIFY(_site.site->user_has_broadcast(QStringLiteral("demo")));
        // Set although the first load failed, so a later attempt did bring the catalogue.
        QVERIFY(BroadcastInfo::rubric);
        QVERIFY(shell.root->ui_enabled());
    }

    // The code 1050 means two things: from the lookup it leads to a create, from the create it is
    // an error to show. The single CREATE proves that the second refusal does not start another
    // round.
    void test_create_refused_with_1050_is_shown() {
        Shell shell(QSize(960, 640));
        // Loaded beforehand, so the create goes out without waiting for the catalogue.
        load_rubrics_for(shell);
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        _site.site->remove_broadcast(QStringLiteral("demo"));
        _site.site->fail_next(LOOKUP, 1050, QStringLiteral("no user"));
        _site.site->fail_next(CREATE, 1050, QStringLiteral("no user"));
        Journal updates;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);
        BroadcastInfo::update();
        // The message ends with the site's host, so it is put together here and not kept as a
        // constant.
        QTRY_COMPARE(shell.shown_error(), QStringLiteral("Неправильный логин пользователя ") + _site.site->host());
        QCOMPARE(_site.commands().count(CREATE), 1);
        QVERIFY(updates.types.isEmpty());
    }

    void test_lookup_time_out_is_shown() {
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        _site.site->stall_next(LOOKUP);
        BroadcastInfo::update();
        // The request must have reached the site before the clock moves, so that the time-out
        // strikes a lookup really under way.
        QTRY_COMPARE(_site.commands(), QStringList{LOOKUP});
        shell.clock.advance(20000);
        // Checked without waiting: the time-out fires within advance().
        QCOMPARE(shell.shown_error(), UNAVAILABLE);
        // The site outlives this test, so the held request must not stay behind for the next one.
        _site.site->release_stalled();
    }

    // Known complaints about a field are replaced by the application's own wording, other words
    // are shown unchanged, and an empty message falls back on the text for the code, as with 1044.
    void test_refused_save_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short title") << QStringLiteral("Ошибка: Поле 'title' меньше 2 символов") << 1
                                     << QStringLiteral("В названии не может быть меньше двух символов.");
        QTest::newRow("title characters") << QStringLiteral("Поле 'title' не соответствует регулярному выражению")
                                          << 1 << QStringLiteral("В названии присутствуют недопустимые символы.");
        QTest::newRow("long description") << QStringLiteral("Поле 'description' больше 300 символов") << 1
                                          << QStringLiteral("Обращение может быть не больше 300 символов.");
        QTest::newRow("the site's own words") << QStringLiteral("Что-то своё") << 1 << QStringLiteral("Что-то своё");
        QTest::newRow("no message: the code's text") << QString() << 1044
                                                     << QStringLiteral("Вы не можете редактировать чужую трансляцию.");
    }
    void test_refused_save() {
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(QString, shown);
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        // Read before the edit below, as the value that the refused save must bring back.
        const QString title_before = BroadcastInfo::title.value_or(QString());
        Journal updates;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);
        _site.site->fail_next(CHANGE, code, message);
        // The title only has to differ from the old one. The refusal comes from fail_next(), so
        // every row can send the same text.
        BroadcastInfo::title = QStringLiteral("x");
        BroadcastInfo::save();
        QTRY_COMPARE(shell.shown_error(), shown);
        QCOMPARE(BroadcastInfo::title.value_or(QString()), title_before);  // back to the site's value
        QCOMPARE(updates.types.size(), 1);  // and every listener redraws
    }

    void test_save_success_and_time_out() {
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        Journal updates;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);
        BroadcastInfo::title = QStringLiteral("Новое название");
        BroadcastInfo::visible = 1;
        BroadcastInfo::save();
        // Waits on the site's own record, which shows that the change arrived and was applied, not
        // merely sent.
        QTRY_COMPARE(_site.site->broadcast_of(QStringLiteral("demo")).value(QStringLiteral("title")).toString(),
                     QStringLiteral("Новое название"));
        QJsonObject sent;
        for (const auto& r : _site.site->requests())
            if (r.command == CHANGE)
                sent = r.params;
        QCOMPARE(sent.value(QStringLiteral("broadcastId")).toInt(), BroadcastInfo::id);
        QCOMPARE(sent.value(QStringLiteral("visible")), QJsonValue(1));
        // The site has it; the time jump below must wait until we have read its answer too.
        QTRY_COMPARE(updates.types.size(), 1);
        QCOMPARE(BroadcastInfo::visible, 1);

        // The second save gets no answer. Its title must give way to the one the first save
        // established, not to the title from before the test.
        _site.site->stall_next(CHANGE);
        BroadcastInfo::title = QStringLiteral("не дойдёт");
        BroadcastInfo::save();
        // Two in all: the answered save and the stalled one, which must have arrived before the
        // clock jumps.
        QTRY_COMPARE(_site.commands().count(CHANGE), 2);
        shell.clock.advance(20000);
        QCOMPARE(shell.shown_error(), UNAVAILABLE);
        QCOMPARE(BroadcastInfo::title.value_or(QString()), QStringLiteral("Новое название"));
        _site.site->release_stalled();
    }

    // Needs neither shell nor login. The catalogue is empty because cleanup() after the previous
    // test reset it, and the answer must then be empty too.
    void test_default_rubric_before_the_catalogue() {
        QVERIFY(!BroadcastInfo::default_rubric());
    }

    void test_publish_point_lookup() {
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        BroadcastApi* lookup = ApiModel::broadcast_api();
        Journal outcome;
        // Both outcomes go into one journal, so comparing the whole list with a single success
        // also rules out a failure.
        lookup->add_event_listener(BroadcastApi::UPDATE_SUCCESS, &outcome, &Journal::on_event);
        lookup->add_event_listener(BroadcastApi::UPDATE_FAIL, &outcome, &Journal::on_event);
        lookup->update();
        lookup->update();  // one lookup at a time
        QTRY_COMPARE(outcome.types, QStringList{BroadcastApi::UPDATE_SUCCESS});
        const auto requests = _site.site->requests();
        // Two calls to update() but one request: the second is ignored while the first is under
        // way.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/broadcast/view/url/"));
        QVERIFY(lookup->server() && lookup->server()->startsWith(QLatin1String("rtmp://127.0.0.1:")));
        QVERIFY(lookup->chat() && lookup->chat()->contains(QLatin1Char('/')));
        QVERIFY(lookup->stream_name() && !lookup->stream_name()->isEmpty());
        // Compared as optionals, so a missing id fails here instead of passing for an empty text.
        QCOMPARE(lookup->video_id(),
                 std::optional<QString>(QString::number(BroadcastInfo::id)));

        lookup->reset();
        QVERIFY(!lookup->server());
        QVERIFY(!lookup->video_id());
    }

    // Two bodies are valid JSON but not an object, the other two are not JSON at all; each has to
    // count as a failed lookup.
    void test_publish_point_failures_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("not json") << QByteArray("<html/>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zero") << QByteArray("0");
    }
    void test_publish_point_failures() {
        QFETCH(QByteArray, body);
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        BroadcastApi* lookup = ApiModel::broadcast_api();
        Journal outcome;
        lookup->add_event_listener(BroadcastApi::UPDATE_SUCCESS, &outcome, &Journal::on_event);
        lookup->add_event_listener(BroadcastApi::UPDATE_FAIL, &outcome, &Journal::on_event);
        lookup->update();
        // A first lookup succeeds so that the fields hold something for the failure to leave
        // alone.
        QTRY_COMPARE(outcome.types, QStringList{BroadcastApi::UPDATE_SUCCESS});
        const std::optional<QString> server = lookup->server();
        // Only the next answer is replaced, and the first lookup has already had its own, so this
        // one meets the second.
        _site.site->answer_next_raw(QStringLiteral("/broadcast/view/url/"), body);
        lookup->update();
        QTRY_COMPARE(outcome.types.size(), 2);
        QCOMPARE(outcome.types.last(), BroadcastApi::UPDATE_FAIL);
        QCOMPARE(lookup->server(), server);  // a failure leaves the fields
    }

    void test_publish_point_time_out() {
        Shell shell(QSize(960, 640));
        QVERIFY(session_for(QStringLiteral("demo"), QStringLiteral("demo12345")));
        BroadcastApi* lookup = ApiModel::broadcast_api();
        Journal outcome;
        lookup->add_event_listener(BroadcastApi::UPDATE_SUCCESS, &outcome, &Journal::on_event);
        lookup->add_event_listener(BroadcastApi::UPDATE_FAIL, &outcome, &Journal::on_event);
        // A publisher that does not know its point yet looks it up and hears the outcome.
        BroadcastModel::reset();
        // The order matters: the old publisher goes, the known point is cleared, and the stall is
        // set before init() makes a publisher that sends the lookup at once.
        lookup->reset();
        _site.site->stall_next(ADDRESS);
        BroadcastModel::init();
        QTRY_COMPARE(_site.commands(), QStringList{ADDRESS});
        // The limit is 20000 ms: after 19999 there is no outcome, and the single millisecond below
        // brings the failure.
        shell.clock.advance(19999);
        QVERIFY(outcome.types.isEmpty());
        lookup->update(); // still under way: ignored
        shell.clock.advance(1);
        QCOMPARE(outcome.types, QStringList{BroadcastApi::UPDATE_FAIL});
        // The publisher answers a failed lookup with the time-out message.
        QCOMPARE(shell.shown_error(), UNAVAILABLE);
        _site.site->release_stalled();
        lookup->update(); // the next lookup goes out again
        QTRY_COMPARE(outcome.types.size(), 2);
        QCOMPARE(outcome.types.last(), BroadcastApi::UPDATE_SUCCESS);
        // The stalled lookup and the last one. The update() called while the first was under way
        // has left no request.
        QCOMPARE(_site.commands().count(ADDRESS), 2);
    }

    void test_publish_point_without_ticket() {
        Shell shell(QSize(960, 640));
        BroadcastApi* lookup = ApiModel::broadcast_api();
        Journal outcome;
        lookup->add_event_listener(BroadcastApi::UPDATE_FAIL, &outcome, &Journal::on_event);
        // There was no login, so there is no ticket to ask with. The failure is reported inside
        // this call, which is why the next check does not wait.
        lookup->update();
        QCOMPARE(outcome.types, QStringList{BroadcastApi::UPDATE_FAIL});  // at once, nothing sent
        // Looks at the full request list, not commands(), which leaves out the bandwidth
        // downloads.
        QVERIFY(_site.site->requests().isEmpty());
    }

private:
    // Logs the user in on the stand-in site, leaving the session id set and
    // the request log empty.
    bool session_for(const QString& login, const QString& password) {
        // Listens for the refusals too, so a wrong login or password ends the wait at once instead
        // of after five seconds.
        Journal journal;
        for (const QString& t : {ApiModel::LOGIN_SUCCESS, ApiModel::LOGIN_WRONG, ApiModel::PASS_WRONG})
            ApiModel::add_event_listener(t, &journal, &Journal::on_event);
        ApiModel::login(login, password);
        if (!QTest::qWaitFor([&] { return !journal.types.isEmpty(); }, 5000))
            return false;
        // The publisher made by the login looks its publish point up: let it finish first.
        (void)QTest::qWaitFor([] { return ApiModel::broadcast_api()->server().has_value(); }, 5000);
        // Everything the login sent is dropped, so a test's counts start from zero.
        _site.site->clear_requests();
        // Exactly one success; a refusal, or a second event, makes it false.
        return journal.types == QStringList{ApiModel::LOGIN_SUCCESS};
    }

    // Only success sets the flag, so a failed load shows as a time-out here. QTRY_VERIFY returns
    // from this helper alone: the test is marked as failed, but its caller runs on.
    void load_rubrics() {
        bool done = false;
        app::OrbelRubrics::init()->when([&](const QVariant& v) {
            done = true;
            return v;
        });
        QTRY_VERIFY(done);
    }

    // The parameter is not read; it makes sure that the caller already has a Shell.
    void load_rubrics_for(Shell&) {
        entitylib::api::init(_site.site->host(), _site.site->host(), app::Settings::dev_id, app::Settings::dev_pass(),
                             _site.site->host());
        load_rubrics();
    }

    // Started in initTestCase() and shared by all tests; init() clears its request list before
    // each.
    SiteFixture _site;
};

// The class is declared in a .cpp file, so the moc output must be included below it for its slots
// to be known.
QTEST_MAIN(TestBroadcastInfo)
#include "tst_broadcast_info.moc"
