/*
 * Checks how the entity records turn JSON replies into typed fields, which malformed replies they
 * refuse, and how error codes map to texts. In the table-driven cases a _data slot lists rows and
 * its partner feeds each row to construct(), parse_result() or another call under test, then
 * compares the outcome. Refusals arrive as std::invalid_argument, which rejection() turns into a
 * message that can be compared. The api settings are shared between cases, so they are reset after
 * each run. The last cases follow errors and records through QVariant.
 */
#include "entitylib/OrbelError.h"
#include "entitylib/api.h"
#include "entitylib/auth/OrbelSid.h"
#include "entitylib/auth/OrbelUser.h"
#include "entitylib/broadcast/BroadcastViewUrlResponse.h"
#include "entitylib/broadcast/OrbelBroadcastList.h"
#include "entitylib/broadcast/OrbelBroadcastRubricList.h"
#include "entitylib/common/FrameActive.h"

#include "kit/defer/DeferValue.h"
#include "platform/Json.h"

#include <QtTest>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace entitylib;
using namespace entitylib::broadcast;
using entitylib::auth::OrbelSid;
using entitylib::auth::OrbelUser;
using entitylib::common::FrameActive;

namespace {

// Turns a literal into the value under test. The text is read as UTF-8, which the Cyrillic rows
// need, and may be a bare scalar such as null or "failure", not just an object or array.
QJsonValue json(const char* text) {
    const QJsonValue value = platform::Json::parse(QByteArray(text));
    // A typing mistake in a row should stop here and not pass for a refusal by the record. JSON
    // null is a defined value and gets through. Q_ASSERT_X is compiled out when QT_NO_DEBUG is
    // set, so this check works only in builds with assertions.
    Q_ASSERT_X(!value.isUndefined(), "json", text);
    return value;
}

// The argument error's message, or none when nothing was thrown.
std::optional<QString> rejection(const std::function<void()>& fn) {
    // Only std::invalid_argument counts as a refusal. Another exception type leaves this function
    // and fails the run, so a record that throws the wrong type is not mistaken for one that
    // rejects its input.
    try {
        fn();
    } catch (const std::invalid_argument& e) {
        // The text is copied into a QString because the exception object, and with it the what()
        // pointer, is gone once the handler ends.
        return QString::fromUtf8(e.what());
    }
    // Having no value differs from an empty message, so callers can test has_value() to learn
    // whether the call was accepted.
    return std::nullopt;
}

// A broadcast element with every required member; members are replaced or
// removed (null value: removed) by the cases.
QJsonObject broadcast_element(const QJsonObject& changes = {}) {
    // Adjacent one-line literals: moc misreads a raw literal that spans lines.
    QJsonObject o =
        json(R"({"id": 12, "rubric": {"id": 3, "name": "Музыка"}, "url": "http://site/b/12",)"
             R"( "viewTicket": "t-12", "visible": true, "hasPassword": false,)"
             R"( "frameActive": {"url": "http://site/f.jpg", "no": 4}, "state": 3,)"
             R"( "user": {"login": "demo", "nick": "Демо"}, "viewCount": 40,)"
             R"( "title": "Вечер", "playStatus": 1, "lengthSeconds": 90, "description": "о музыке"})")
            .toObject();
    // Changes apply to top-level members and replace them whole, with no merging. Passing {"user":
    // {"login": "demo"}} therefore drops the nick of the base element as well.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Because null means removal, an element built here cannot carry an explicit null member.
        // A case that needs one has to write its JSON out in full.
        if (it.value().isNull())
            o.remove(it.key());
        else
            o.insert(it.key(), it.value());
    }
    return o;
}

// Expected from both nick() and login() when the member is missing, null or an empty string.
const QString NO_USER = QStringLiteral("Несуществующий пользователь");

} // namespace

// QtTest runs the private slots and pairs them by name: x_data() fills a table, then x() runs once
// for each row. A new table needs both slots declared here, and the name and type in each QFETCH
// must match an addColumn call in the partner.
class TestEntityRecords : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after every row, not just after every slot. error_texts() relies on that,
    // since each of its rows calls api::init() and the next row must start from the reset state.
    void cleanup() { api::reset_for_tests(); }

    void rubric_fields_data();
    void rubric_fields();
    void rubric_list_data();
    void rubric_list();
    void user_fields_data();
    void user_fields();
    void user_needs_its_member_data();
    void user_needs_its_member();
    void broadcast_fields_data();
    void broadcast_fields();
    void broadcast_list_rejects_data();
    void broadcast_list_rejects();
    void frame_fields_data();
    void frame_fields();
    void sid_field_data();
    void sid_field();
    void view_url_fields_data();
    void view_url_fields();
    void view_url_paths_data();
    void view_url_paths();

    void parse_error_data();
    void parse_error();
    void argument_errors_data();
    void argument_errors();

    void error_texts_data();
    void error_texts();
    void timeout_text_is_its_own();
    void error_travels_in_pipeline();
};

// Rubric ids are read strictly: a value that is not a whole number in int range gives 0, not an
// error. The name gives an empty string when it is missing or not text.
void TestEntityRecords::rubric_fields_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << R"({"id": 7, "name": "Спорт"})" << 7 << QStringLiteral("Спорт");
    QTest::newRow("id as text reads 0") << R"({"id": "7", "name": "Спорт"})" << 0 << QStringLiteral("Спорт");
    // The fraction is not cut off: 7.5 gives 0, not 7. Compare the broadcast length, where 90.9
    // gives 90.
    QTest::newRow("fractional id reads 0") << R"({"id": 7.5, "name": "x"})" << 0 << QStringLiteral("x");
    QTest::newRow("id past 32 bits reads 0")
        << R"({"id": 4294967296, "name": "x"})" << 0 << QStringLiteral("x");
    // The smallest int is still in range and must be kept. It is spelled -2147483647 - 1 because
    // 2147483648 does not fit an int, so its negation would have a wider type than the column.
    QTest::newRow("negative id") << R"({"id": -2147483648, "name": "x"})" << -2147483647 - 1
                                 << QStringLiteral("x");
    QTest::newRow("name as number reads none") << R"({"id": 1, "name": 5})" << 1 << QString();
    QTest::newRow("both missing") << R"({})" << 0 << QString();
}

// Feeds the same object to construct() and parse_result(), so the two entry points cannot drift
// apart. Here parse_result() takes the bare object, unlike OrbelUser, which expects a wrapping
// member.
void TestEntityRecords::rubric_fields() {
    QFETCH(QString, object);
    QFETCH(int, id);
    QFETCH(QString, name);
    const QJsonValue value = json(object.toUtf8().constData());

    auto built = std::make_shared<OrbelBroadcastRubric>();
    built->construct(value);
    // A rubric read as a reply of its own follows the same rules.
    auto parsed = std::make_shared<OrbelBroadcastRubric>();
    // parse_result() hands back the record it was called on. Comparing shared pointers compares
    // addresses, so an equal copy would fail.
    QCOMPARE(parsed->parse_result(value), parsed);

    for (const auto& rubric : {built, parsed}) {
        QCOMPARE(rubric->id(), id);
        QCOMPARE(rubric->rubric_name(), name);
    }
}

// The ids column is the expected content after the call, so refused rows list none. An empty array
// is a valid list; a missing or wrongly typed one is an error.
void TestEntityRecords::rubric_list_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<int>>("ids");

    QTest::newRow("in the site's order")
        << R"({"rubrics": [{"id": 9, "name": "a"}, {"id": 2, "name": "b"}, {"id": 5, "name": "c"}]})" << true
        << QList<int>{9, 2, 5};
    QTest::newRow("empty array is a list") << R"({"rubrics": []})" << true << QList<int>{};
    QTest::newRow("missing rubrics") << R"({"other": []})" << false << QList<int>{};
    QTest::newRow("rubrics not an array") << R"({"rubrics": {"id": 1}})" << false << QList<int>{};
    // The good element comes first on purpose. A parser that appended while it went along would be
    // left with id 1 when it reached the null, and the comparison with an empty list would fail.
    QTest::newRow("null element") << R"({"rubrics": [{"id": 1, "name": "a"}, null]})" << false
                                  << QList<int>{};
    QTest::newRow("element not an object")
        << R"({"rubrics": [{"id": 1, "name": "a"}, 2]})" << false << QList<int>{};
    QTest::newRow("result not an object") << R"([{"id": 1, "name": "a"}])" << false << QList<int>{};
}

void TestEntityRecords::rubric_list() {
    QFETCH(QString, result);
    QFETCH(bool, accepted);
    QFETCH(QList<int>, ids);

    auto list = std::make_shared<OrbelBroadcastRubricList>();
    // The lambda returns nothing, so the pointer from parse_result() is dropped and only the throw
    // matters. The list is captured by reference and can be inspected afterwards.
    const auto error = rejection([&] { list->parse_result(json(result.toUtf8().constData())); });
    QCOMPARE(!error.has_value(), accepted);
    QList<int> got;
    for (const auto& rubric : list->list())
        got.append(rubric->id());
    // A rejected reply leaves nothing half read.
    QCOMPARE(got, ids);
}

// User members are read loosely: numbers turn into text, and isGuest follows truthiness. A missing
// or null avatar gives no value, while a missing nick or login gives the NO_USER text.
void TestEntityRecords::user_fields_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("is_guest");
    QTest::addColumn<std::optional<QString>>("avatar");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("login");

    const std::optional<QString> none;
    QTest::newRow("plain")
        << R"({"isGuest": false, "avatar": "http://a/1.png", "nick": "Демо", "login": "demo"})" << false
        << std::optional<QString>(QStringLiteral("http://a/1.png")) << QStringLiteral("Демо")
        << QStringLiteral("demo");
    QTest::newRow("nothing") << R"({})" << false << none << NO_USER << NO_USER;
    QTest::newRow("empty names") << R"({"nick": "", "login": ""})" << false << none << NO_USER << NO_USER;
    QTest::newRow("null names and avatar")
        << R"({"nick": null, "login": null, "avatar": null})" << false << none << NO_USER << NO_USER;
    QTest::newRow("numbers become text")
        << R"({"nick": 42, "login": 7, "avatar": 3})" << false << std::optional<QString>(QStringLiteral("3"))
        << QStringLiteral("42") << QStringLiteral("7");
    QTest::newRow("guest from 1") << R"({"isGuest": 1})" << true << none << NO_USER << NO_USER;
    // Text counts as true when it is not empty, so "0" makes a guest although the number 0 does
    // not.
    QTest::newRow("guest from text 0") << R"({"isGuest": "0"})" << true << none << NO_USER << NO_USER;
    QTest::newRow("not guest from 0") << R"({"isGuest": 0})" << false << none << NO_USER << NO_USER;
    QTest::newRow("not guest from empty text") << R"({"isGuest": ""})" << false << none << NO_USER << NO_USER;
}

// construct() takes the user object itself, while parse_result() takes a reply holding it under
// "user". Both must end with the same fields.
void TestEntityRecords::user_fields() {
    QFETCH(QString, user);
    QFETCH(bool, is_guest);
    QFETCH(std::optional<QString>, avatar);
    QFETCH(QString, nick);
    QFETCH(QString, login);

    auto built = std::make_shared<OrbelUser>();
    built->construct(json(user.toUtf8().constData()));
    auto parsed = std::make_shared<OrbelUser>();
    const QJsonValue result = QJsonObject{{QStringLiteral("user"), json(user.toUtf8().constData())}};
    QCOMPARE(parsed->parse_result(result), parsed);

    for (const auto& u : {built, parsed}) {
        QCOMPARE(u->is_guest(), is_guest);
        QCOMPARE(u->avatar_url(), avatar);
        QCOMPARE(u->nick(), nick);
        QCOMPARE(u->login(), login);
    }
}

// Each way of lacking a usable "user" object: absent, null, and of another type. The first row has
// a login at the top level, which must not be taken for the user itself.
void TestEntityRecords::user_needs_its_member_data() {
    QTest::addColumn<QString>("result");
    QTest::newRow("no user") << R"({"login": "demo"})";
    QTest::newRow("null user") << R"({"user": null})";
    QTest::newRow("user not an object") << R"({"user": "demo"})";
}

void TestEntityRecords::user_needs_its_member() {
    QFETCH(QString, result);
    auto user = std::make_shared<OrbelUser>();
    // The expected text names construct(), not parse_result(): the reply itself is a valid object,
    // and the refusal concerns the member inside it.
    QCOMPARE(rejection([&] { user->parse_result(json(result.toUtf8().constData())); }),
             std::optional<QString>(QStringLiteral("OrbelEntity[user]::construct() empty entity")));
}

// Each row alters the full element and checks one field. Strict fields give 0, false or an empty
// string for a wrong type, as id "12" gives 0; converted ones translate it, as playStatus "2"
// gives 2. Keep the two kinds apart when adding rows.
void TestEntityRecords::broadcast_fields_data() {
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // Takes the changes as JSON text, so "{}" leaves the element as it is. The field name must be
    // one of the keys in the read table of broadcast_fields().
    auto row = [](const char* name, const char* changes, const char* field, const QVariant& expected) {
        QTest::newRow(name) << json(changes).toObject() << QString::fromLatin1(field) << expected;
    };
    row("id", "{}", "id", 12);
    row("strict id from text", R"({"id": "12"})", "id", 0);
    row("page", "{}", "page", QStringLiteral("http://site/b/12"));
    row("strict page from number", R"({"url": 5})", "page", QString());
    row("ticket", "{}", "ticket", QStringLiteral("t-12"));
    row("visible", "{}", "visible", true);
    // The base element has visible set to true, so false here can only come from the changed
    // member being read strictly.
    row("strict visible from 1", R"({"visible": 1})", "visible", false);
    row("strict visible from text", R"({"visible": "true"})", "visible", false);
    row("strict has_pass from text", R"({"hasPassword": "true"})", "has_pass", false);
    row("has_pass", R"({"hasPassword": true})", "has_pass", true);
    row("state", "{}", "state", 3);
    row("strict view_count from text", R"({"viewCount": "40"})", "view_count", 0);
    row("view_count", "{}", "view_count", 40);
    row("converted title from number", R"({"title": 2024})", "title", QStringLiteral("2024"));
    row("converted play_status from text", R"({"playStatus": "2"})", "play_status", 2);
    // Conversion drops the fraction and does not round: 90.9 gives 90, not 91.
    row("converted length cut to whole", R"({"lengthSeconds": 90.9})", "length", 90);
    row("converted length from bad text", R"({"lengthSeconds": "long"})", "length", 0);
    // broadcast_element() removes the member for a null, so the record sees no description at all.
    row("missing description", R"({"description": null})", "description", QString());
    // The id "3" is text and the nested rubric reads ids strictly, so it becomes 0 while the name
    // survives. This shows that the nested object follows the same rules as a rubric read alone.
    row("rubric read through its record", R"({"rubric": {"id": "3", "name": "Музыка"}})", "rubric",
        QStringLiteral("0 Музыка"));
    row("frame", "{}", "frame", QStringLiteral("4 http://site/f.jpg"));
    // The replacement user has no nick, so the fallback text must reach the nested record too.
    row("user", R"({"user": {"login": "demo"}})", "user", QStringLiteral("demo ") + NO_USER);
}

void TestEntityRecords::broadcast_fields() {
    QFETCH(QJsonObject, changes);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    auto b = std::make_shared<OrbelBroadcast>();
    b->construct(broadcast_element(changes));
    // Maps a row's field name to a getter. The getters run only when looked up, and capture b by
    // reference, which is fine while the table stays inside this function. Nested records are
    // flattened into one string, id or number first, so one column can hold every expectation.
    const QHash<QString, std::function<QVariant()>> read{
        {QStringLiteral("id"), [&] { return QVariant(b->id()); }},
        {QStringLiteral("page"), [&] { return QVariant(b->page()); }},
        {QStringLiteral("ticket"), [&] { return QVariant(b->ticket()); }},
        {QStringLiteral("visible"), [&] { return QVariant(b->visible()); }},
        {QStringLiteral("has_pass"), [&] { return QVariant(b->has_pass()); }},
        {QStringLiteral("state"), [&] { return QVariant(b->state()); }},
        {QStringLiteral("view_count"), [&] { return QVariant(b->view_count()); }},
        {QStringLiteral("title"), [&] { return QVariant(b->title()); }},
        {QStringLiteral("play_status"), [&] { return QVariant(b->play_status()); }},
        {QStringLiteral("length"), [&] { return QVariant(b->length_s()); }},
        {QStringLiteral("description"), [&] { return QVariant(b->description()); }},
        {QStringLiteral("rubric"),
         [&] { return QVariant(QString::number(b->rubric()->id()) + ' ' + b->rubric()->rubric_name()); }},
        {QStringLiteral("frame"),
         [&] { return QVariant(QString::number(b->frame()->number()) + ' ' + b->frame()->url()); }},
        {QStringLiteral("user"), [&] { return QVariant(b->user()->login() + ' ' + b->user()->nick()); }},
    };
    // A misspelled field name would otherwise give an empty std::function from the const lookup,
    // and calling that throws std::bad_function_call without saying which name was wrong.
    QVERIFY2(read.contains(field), qPrintable(field));
    QCOMPARE(read[field](), expected);
}

// One bad element spoils the whole list. The nested rubric, frameActive and user objects are
// required in every element, in contrast to plain members, which fall back to defaults.
void TestEntityRecords::broadcast_list_rejects_data() {
    QTest::addColumn<QJsonValue>("result");
    QTest::addColumn<bool>("accepted");

    auto list_of = [](const QJsonArray& elements) {
        return QJsonObject{{QStringLiteral("broadcasts"), elements}};
    };
    QTest::newRow("whole elements") << QJsonValue(list_of({broadcast_element(), broadcast_element()}))
                                    << true;
    QTest::newRow("empty") << QJsonValue(list_of({})) << true;
    // For each nested member there are two rows: one where a whole element is followed by one
    // lacking the member, and one where the member is the number 1. The first also shows that the
    // good element before the bad one is not kept.
    for (const char* member : {"rubric", "frameActive", "user"}) {
        const QString name = QString::fromLatin1(member);
        QTest::addRow("without %s", member)
            << QJsonValue(list_of({broadcast_element(), broadcast_element({{name, QJsonValue::Null}})}))
            << false;
        QTest::addRow("%s not an object", member)
            << QJsonValue(list_of({broadcast_element({{name, 1}})})) << false;
    }
    QTest::newRow("null element") << QJsonValue(list_of({broadcast_element(), QJsonValue::Null})) << false;
    QTest::newRow("no broadcasts member") << json(R"({"list": []})") << false;
    QTest::newRow("broadcasts not an array") << json(R"({"broadcasts": 3})") << false;
}

// The result is already a QJsonValue here, since the rows are built from broadcast_element() and
// not from text.
void TestEntityRecords::broadcast_list_rejects() {
    QFETCH(QJsonValue, result);
    QFETCH(bool, accepted);

    auto list = std::make_shared<OrbelBroadcastList>();
    const auto error = rejection([&] { list->parse_result(result); });
    QCOMPARE(!error.has_value(), accepted);
    if (accepted) {
        // The expected size comes from the input itself, so rows may hold any number of elements
        // as long as they keep the id 12 of the base element.
        QCOMPARE(list->list().size(), result[QStringLiteral("broadcasts")].toArray().size());
        for (const auto& b : list->list())
            QCOMPARE(b->id(), 12);
    } else {
        // A refused reply must leave the list empty, even when its first element was valid.
        QVERIFY(list->list().isEmpty());
    }
}

// Frame members are converted, not read strictly: url 15 gives "15", no "8" gives 8 and true gives
// 1. An empty object is accepted and gives an empty url and 0, while a missing object is refused
// in argument_errors().
void TestEntityRecords::frame_fields_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("number");

    QTest::newRow("plain") << R"({"url": "http://f/1.jpg", "no": 3})" << QStringLiteral("http://f/1.jpg")
                           << 3;
    QTest::newRow("converted") << R"({"url": 15, "no": "8"})" << QStringLiteral("15") << 8;
    QTest::newRow("missing") << R"({})" << QString() << 0;
    QTest::newRow("number from boolean") << R"({"no": true})" << QString() << 1;
}

void TestEntityRecords::frame_fields() {
    QFETCH(QString, object);
    QFETCH(QString, url);
    QFETCH(int, number);
    auto frame = std::make_shared<FrameActive>();
    QCOMPARE(frame->parse_result(json(object.toUtf8().constData())), frame);
    QCOMPARE(frame->url(), url);
    QCOMPARE(frame->number(), number);
}

// The sid is strict text: 1234 is not turned into "1234" but gives an empty string, and the reply
// is still accepted.
void TestEntityRecords::sid_field_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("sid");
    QTest::newRow("text") << R"({"sid": "a1b2"})" << QStringLiteral("a1b2");
    QTest::newRow("strict: number reads none") << R"({"sid": 1234})" << QString();
}

void TestEntityRecords::sid_field() {
    QFETCH(QString, result);
    QFETCH(QString, sid);
    auto record = std::make_shared<OrbelSid>();
    QCOMPARE(record->parse_result(json(result.toUtf8().constData())), record);
    QCOMPARE(record->sid(), sid);
}

// Rows give a whole reply, not changes to a base one, so each member that is not written is
// absent. Even an empty object is accepted, and the rows record what each getter then returns.
void TestEntityRecords::view_url_fields_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    auto row = [](const char* name, const char* reply, const char* field, const QVariant& expected) {
        QTest::newRow(name) << QString::fromUtf8(reply) << QString::fromLatin1(field) << expected;
    };
    // Only the number 0 means no password. A missing member, the text "0" and false all read as
    // protected, so an unclear reply leans towards protected.
    row("has_pass without the member", R"({})", "has_pass", true);
    row("has_pass from 0", R"({"_pass_protected": 0})", "has_pass", false);
    row("has_pass from text 0", R"({"_pass_protected": "0"})", "has_pass", true);
    row("has_pass from false", R"({"_pass_protected": false})", "has_pass", true);
    row("has_pass from 1", R"({"_pass_protected": 1})", "has_pass", true);
    // The opposite lean: only the number 1 means playing, and neither "1" nor true will do.
    row("playing from 1", R"({"is_play": 1})", "is_playing", true);
    row("not playing from text 1", R"({"is_play": "1"})", "is_playing", false);
    row("not playing from true", R"({"is_play": true})", "is_playing", false);
    row("id", R"({"video_id": 77})", "id", 77);
    // A missing or null video_id gives -1, whereas one of the wrong type gives 0. Code that tests
    // for -1 therefore detects absence, not a malformed id.
    row("id missing", R"({})", "id", -1);
    row("id null", R"({"video_id": null})", "id", -1);
    row("strict id from text", R"({"video_id": "77"})", "id", 0);
    row("title", R"({"title": "Вечер"})", "title", QStringLiteral("Вечер"));
    row("title null", R"({"title": null})", "title", QString());
    row("strict nick from number", R"({"nick": 5})", "nick", QString());
    row("stream name", R"({"_streamName": "s-1"})", "stream_name", QStringLiteral("s-1"));
    row("frame url", R"({"_imgURL": "http://f/1.jpg"})", "frame_url", QStringLiteral("http://f/1.jpg"));
    row("rubric link", R"({"rubric": "Музыка", "rubric_broadcastlink": "/r/3"})", "rubric",
        QStringLiteral("Музыка /r/3"));
    row("save error", R"({"save_error": "нельзя"})", "save_error", QStringLiteral("нельзя"));
    // The field is named login but its getter joins login and description with a space, so a
    // single row covers both.
    row("login and description", R"({"login": "demo", "description": "о"})", "login",
        QStringLiteral("demo о"));
}

// Looks up one getter by name, as broadcast_fields() does. Add a key to this table when a row
// names a new field.
void TestEntityRecords::view_url_fields() {
    QFETCH(QString, reply);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    auto r = std::make_shared<BroadcastViewUrlResponse>();
    QCOMPARE(r->parse_result(json(reply.toUtf8().constData())), r);
    const QHash<QString, std::function<QVariant()>> read{
        {QStringLiteral("has_pass"), [&] { return QVariant(r->has_pass()); }},
        {QStringLiteral("is_playing"), [&] { return QVariant(r->is_playing()); }},
        {QStringLiteral("id"), [&] { return QVariant(r->id()); }},
        {QStringLiteral("title"), [&] { return QVariant(r->title()); }},
        {QStringLiteral("nick"), [&] { return QVariant(r->nick()); }},
        {QStringLiteral("stream_name"), [&] { return QVariant(r->stream_name()); }},
        {QStringLiteral("frame_url"), [&] { return QVariant(r->frame_url()); }},
        {QStringLiteral("rubric"), [&] { return QVariant(r->rubric_name() + ' ' + r->rubric_link()); }},
        {QStringLiteral("save_error"), [&] { return QVariant(r->save_error()); }},
        {QStringLiteral("login"), [&] { return QVariant(r->login() + ' ' + r->description()); }},
    };
    QVERIFY2(read.contains(field), qPrintable(field));
    QCOMPARE(read[field](), expected);
}

void TestEntityRecords::view_url_paths_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<std::optional<QString>>("chat");
    QTest::addColumn<std::optional<QString>>("video");

    const std::optional<QString> none;
    QTest::newRow("both pairs")
        << R"({"_chat_server": "rtmp://h:1/chat", "_chatURL": "room", "_server": "rtmp://h:2/live", "_vidURL": "v"})"
        << std::optional<QString>(QStringLiteral("rtmp://h:1/chat/room"))
        << std::optional<QString>(QStringLiteral("rtmp://h:2/live/v"));
    // Holds one half of each pair, the chat server and the video name, so neither path can be
    // formed. The next row holds the other two halves.
    QTest::newRow("only the chat server")
        << R"({"_chat_server": "rtmp://h:1/chat", "_vidURL": "v"})" << none << none;
    QTest::newRow("only the chat path")
        << R"({"_chatURL": "room", "_server": "rtmp://h:2/live"})" << none << none;
    QTest::newRow("a null half")
        << R"({"_chat_server": null, "_chatURL": "room", "_server": "s", "_vidURL": null})" << none << none;
}

void TestEntityRecords::view_url_paths() {
    QFETCH(QString, reply);
    QFETCH(std::optional<QString>, chat);
    QFETCH(std::optional<QString>, video);
    auto r = std::make_shared<BroadcastViewUrlResponse>();
    r->parse_result(json(reply.toUtf8().constData()));
    QCOMPARE(r->chat_path(), chat);
    QCOMPARE(r->video_path(), video);
}

// An error object needs a code member, but its value may be anything: null, text or a fraction
// gives 0. The message is optional and defaults to empty. In refused rows the code and message
// columns are not compared.
void TestEntityRecords::parse_error_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("code and message")
        << R"({"code": 1035, "message": "bad rubric"})" << true << 1035 << QStringLiteral("bad rubric");
    QTest::newRow("code as text reads 0")
        << R"({"code": "1035", "message": "m"})" << true << 0 << QStringLiteral("m");
    QTest::newRow("fractional code reads 0") << R"({"code": 10.5})" << true << 0 << QString();
    // A code that is present but null is accepted, while an absent one is refused. Testing the
    // member with isNull() alone would mix up the absent case with this one if missing values were
    // first turned into null.
    QTest::newRow("null code reads 0")
        << R"({"code": null, "message": "m"})" << true << 0 << QStringLiteral("m");
    QTest::newRow("message without code") << R"({"message": "m"})" << false << 0 << QString();
    QTest::newRow("a text") << R"("failure")" << false << 0 << QString();
    QTest::newRow("null") << R"(null)" << false << 0 << QString();
}

void TestEntityRecords::parse_error() {
    QFETCH(QString, error);
    QFETCH(bool, accepted);
    QFETCH(int, code);
    QFETCH(QString, message);

    auto record = std::make_shared<OrbelBroadcastRubricList>();
    OrbelErrorPtr parsed;
    // The returned error is stored through the reference capture, so parsed stays null if the call
    // throws. It must not be read before the accepted check below.
    const auto rejected = rejection([&] { parsed = record->parse_error(json(error.toUtf8().constData())); });
    QCOMPARE(!rejected.has_value(), accepted);
    if (!accepted) {
        // The comparison above has already returned on a mismatch, so rejected holds a message
        // here and may be dereferenced.
        QCOMPARE(*rejected, QStringLiteral("OrbelEntity[broadcast.rubric.list]::parse_error() empty error"));
        return;
    }
    QCOMPARE(parsed->code(), code);
    QCOMPARE(parsed->message(), message);
}

// Each row stores a call to run later, since a throw while the table is being built would escape
// the _data slot. The messages give the record's own name in brackets and the method that refused,
// so both are pinned for each type.
void TestEntityRecords::argument_errors_data() {
    QTest::addColumn<std::function<void()>>("call");
    QTest::addColumn<QString>("message");

    // Null and undefined are separate kinds of QJsonValue: the second is what looking up an absent
    // member returns. The lambdas copy both, because these locals are gone when argument_errors()
    // runs the calls.
    const QJsonValue null(QJsonValue::Null);
    const QJsonValue missing(QJsonValue::Undefined);
    // The std::function wrapper is needed because a test column accepts only its exact declared
    // type, and each lambda has a type of its own.
    QTest::newRow("rubric from null")
        << std::function<void()>([=] { std::make_shared<OrbelBroadcastRubric>()->construct(null); })
        << QStringLiteral("OrbelEntity[broadcast.rubric]::construct() empty entity");
    QTest::newRow("frame from missing")
        << std::function<void()>([=] { std::make_shared<FrameActive>()->construct(missing); })
        << QStringLiteral("OrbelEntity[frame.active]::construct() empty entity");
    QTest::newRow("broadcast from a number")
        << std::function<void()>([=] { std::make_shared<OrbelBroadcast>()->construct(QJsonValue(3)); })
        << QStringLiteral("OrbelEntity[broadcast]::construct() empty entity");
    QTest::newRow("sid from null result")
        << std::function<void()>([=] { std::make_shared<OrbelSid>()->parse_result(null); })
        << QStringLiteral("OrbelEntity[sid]::parse_result() empty result");
    QTest::newRow("sid from a text result") << std::function<void()>([=] {
        std::make_shared<OrbelSid>()->parse_result(QJsonValue(QStringLiteral("a1b2")));
    }) << QStringLiteral("OrbelEntity[sid]::parse_result() empty result");
    QTest::newRow("broadcast list from missing")
        << std::function<void()>([=] { std::make_shared<OrbelBroadcastList>()->parse_result(missing); })
        << QStringLiteral("OrbelEntity[broadcast.list]::parse_result() empty result");
    QTest::newRow("view url from null")
        << std::function<void()>([=] { std::make_shared<BroadcastViewUrlResponse>()->parse_result(null); })
        << QStringLiteral("OrbelEntity[broadcast.view.url]::parse_result() empty result");
    // An array is a container but not an object, so it is refused with the same message as null.
    QTest::newRow("view url from an array") << std::function<void()>([=] {
        std::make_shared<BroadcastViewUrlResponse>()->parse_result(json("[1]"));
    }) << QStringLiteral("OrbelEntity[broadcast.view.url]::parse_result() empty result");
    QTest::newRow("user error without code") << std::function<void()>([=] {
        std::make_shared<OrbelUser>()->parse_error(json(R"({"message": "m"})"));
    }) << QStringLiteral("OrbelEntity[user]::parse_error() empty error");
}

void TestEntityRecords::argument_errors() {
    QFETCH(std::function<void()>, call);
    QFETCH(QString, message);
    // If the call throws nothing, rejection() returns no value, which never equals a message, so a
    // record that becomes too lenient fails here.
    QCOMPARE(rejection(call), std::optional<QString>(message));
}

// Codes without a text of their own get the general message, including negative, zero and unknown
// ones. Some listed codes, such as 1002, 1005 and 1030, are expected to give it too.
void TestEntityRecords::error_texts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString general = QStringLiteral("Что-то сломалось. Попробуйте зайти позже.");
    const QString unavailable = QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");
    QTest::newRow("-1 has no entry") << -1 << general;
    QTest::newRow("0 has no entry") << 0 << general;
    QTest::newRow("wrapper's local code") << 3 << general;
    QTest::newRow("unknown") << 4242 << general;
    QTest::newRow("1002") << 1002 << general;
    QTest::newRow("1005") << 1005 << general;
    // The host in this text and in 1050 is the first argument that error_texts() passes to
    // api::init(). Change the two places together.
    QTest::newRow("1009 names the host")
        << 1009 << QStringLiteral("Неправильный пароль пользователя site.test");
    QTest::newRow("1025") << 1025 << QStringLiteral("Вы должны авторизоваться.");
    QTest::newRow("1030") << 1030 << general;
    QTest::newRow("1035") << 1035 << QStringLiteral("Неправильная рубрика.");
    QTest::newRow("1044") << 1044 << QStringLiteral("Вы не можете редактировать чужую трансляцию.");
    QTest::newRow("1045") << 1045 << QStringLiteral("Трансляция не существует.");
    QTest::newRow("1048") << 1048 << unavailable;
    QTest::newRow("1050 names the host")
        << 1050 << QStringLiteral("Неправильный логин пользователя site.test");
    QTest::newRow("3000") << 3000 << QStringLiteral("Сессия уже открыта.");
    QTest::newRow("3007") << 3007 << QStringLiteral("Пользователь уже авторизован.");
    QTest::newRow("3009") << 3009 << QStringLiteral("Вы не можете создавать трансляции.");
    QTest::newRow("5002") << 5002 << unavailable;
}

void TestEntityRecords::error_texts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    // Asked once before init: the texts must not keep the host they first saw.
    OrbelError::get_error_message(code);
    // Must come after the first lookup and before the compared one. With the order changed, a text
    // cached with the earlier host would go unnoticed.
    api::init(QStringLiteral("site.test"), QStringLiteral("api.test"), QStringLiteral("id"),
              QStringLiteral("pass"), QStringLiteral("php.test"));
    QCOMPARE(OrbelError::get_error_message(code), text);
    QCOMPARE(OrbelError::def_mess, QStringLiteral("Что-то сломалось. Попробуйте зайти позже."));
}

// The timeout text looks like the one for DISABLED_EXCEPTION on screen but starts with Latin
// letters. The comparison works on UTF-8 bytes, where the difference shows, so retyping either
// text in one alphabet breaks it.
void TestEntityRecords::timeout_text_is_its_own() {
    const QByteArray timeout = OrbelError::TIMEOUT->message().toUtf8();
    const QByteArray cyrillic = OrbelError::get_error_message(OrbelError::DISABLED_EXCEPTION).toUtf8();
    QCOMPARE(OrbelError::TIMEOUT->code(), -1);
    // Two Latin letters take two bytes and the two Cyrillic ones take four, which is why the
    // offsets below are 2 and 4.
    QVERIFY(timeout.startsWith("Ce")); // Latin C (0x43) and e (0x65)
    // The rest is the Cyrillic text without its first two letters (two bytes each).
    QCOMPARE(timeout.mid(2), cyrillic.mid(4));
    QVERIFY(timeout != cyrillic);
    // Looking up the timeout's own code, -1, gives the general message. The special text is
    // reachable only through the TIMEOUT object, so callers must keep that object's message and
    // not look it up again by code.
    QCOMPARE(OrbelError::get_error_message(OrbelError::TIMEOUT->code()), OrbelError::def_mess);
}

// A site error travels as an ordinary present value, not as what kit::is_error() recognises. Code
// that handles the pipeline must therefore tell it apart by other means than is_error().
void TestEntityRecords::error_travels_in_pipeline() {
    const QVariant error =
        OrbelError::to_variant(std::make_shared<OrbelError>(1035, QStringLiteral("bad rubric")));
    QVERIFY(kit::is_present(error));
    QVERIFY(!kit::is_error(error));
    QCOMPARE(kit::json_text(error), QStringLiteral(R"({"code":1035,"message":"bad rubric"})"));
    // A null error pointer becomes an absent value, so "no error" and "an error" can be told apart
    // with is_present().
    QVERIFY(!kit::is_present(OrbelError::to_variant(nullptr)));

    auto rubrics = std::make_shared<OrbelBroadcastRubricList>();
    rubrics->parse_result(json(R"({"rubrics": []})"));
    const QVariant record = rubrics->to_variant();
    QVERIFY(kit::is_present(record));
    // The variant carries the shared pointer itself: the record that comes out is the same object,
    // not a copy, so changes made through one are seen through the other.
    QCOMPARE(record.value<OrbelBroadcastRubricListPtr>(), rubrics);
    // QVariant::isValid() is true for a variant holding a null pointer, because the type is set.
    // is_present() must look further and treat it as absent.
    QVERIFY(!kit::is_present(QVariant::fromValue(OrbelBroadcastRubricListPtr())));
}

// Runs the slots with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEntityRecords)
#include "tst_entity_records.moc"
