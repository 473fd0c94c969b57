// Broadcasts through the JSON API, the public list and the address endpoint,
// over real HTTP against an in-process site.
#include "SiteClient.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using devsite::Config;
using devsite::Site;

namespace {

// The site must send these texts word for word. test_create_refused compares the whole message
// with SHORT_TITLE, while test_change_refused only looks for the texts inside a message that may
// hold several.
const QString SHORT_TITLE = QStringLiteral("Поле 'title' меньше 2 символов");
const QString WRONG_TITLE = QStringLiteral("Поле 'title' не соответствует регулярному выражению");
const QString LONG_DESCRIPTION = QStringLiteral("Поле 'description' больше 300 символов");

} // namespace

// Checks the same broadcast from two sides: as JSON that came over HTTP, and as the object the
// in-process Site hands out directly. The tests rely on two seeded members, "demo", who starts
// with one broadcast, and "newbie", who starts with none. Refusal tests therefore compare the
// site's state before and after, and success tests compare the reply with broadcast_of(). Methods
// ending in _data fill the table for the test of the same name, and init() and cleanup() run
// around each row, so no row sees the changes of another.
class TestDevsiteBroadcasts : public QObject {
    Q_OBJECT

    std::unique_ptr<Site> _site;
    // Built from *_site, so it must not outlive it. Declared after _site, it is also destroyed
    // before it if cleanup() has not run.
    std::unique_ptr<SiteClient> _client;

    // Dereferences without a check, so it is valid only between a successful init() and cleanup().
    SiteClient& c() { return *_client; }

    // Works on its own copy of the parameters, so the caller's object stays as it was. A "sid"
    // already present is replaced, not doubled.
    QJsonObject with_sid(const QString& sid, QJsonObject params = {}) {
        params.insert(QStringLiteral("sid"), sid);
        return params;
    }

    // Reads the broadcast with the trust key alone, so it works before any login and does not
    // depend on which member a test has logged in. If the list is empty, first() yields an
    // undefined value and the result is an empty object rather than a crash.
    QJsonObject demo_broadcast() {
        return result_of(c().api(QStringLiteral("orbel.broadcast.list.by.user"),
                                 SiteClient::keyed({{QStringLiteral("login"), QStringLiteral("demo")}})))
            .value(QStringLiteral("broadcasts"))
            .toArray()
            .first()
            .toObject();
    }

    // A complete, acceptable set of parameters without authorisation; the caller adds a sid or the
    // trust key. Refusal rows overlay one bad value on it, so that value alone can be the cause of
    // the refusal.
    QJsonObject create_params() {
        return {{QStringLiteral("deletable"), 0},
                {QStringLiteral("title"), QStringLiteral("Трансляция с телефона")},
                {QStringLiteral("visible"), 0},
                {QStringLiteral("rubricId"), 11},
                {QStringLiteral("commentsAccess"), 3},
                {QStringLiteral("description"), QString()}};
    }

    // Sends the demo broadcast's seeded values with the given changes laid over them, so a reply
    // or refusal can be put down to the changes alone. The target is the demo broadcast whichever
    // member the sid belongs to. With {"rubricId": 23}, for example, the title, description and
    // visibility go out as seeded and the rubric becomes 23.
    QJsonObject demo_change(const QString& sid, const QJsonObject& changes) {
        QJsonObject params{{QStringLiteral("broadcastId"), demo_broadcast().value(QStringLiteral("id"))},
                           {QStringLiteral("visible"), 0},
                           {QStringLiteral("title"), QStringLiteral("Вечер у реки")},
                           {QStringLiteral("rubricId"), 15},
                           {QStringLiteral("description"), QStringLiteral("Смотрим закат")}};
        // insert() overwrites the default of the same name. A JSON null is stored as null and does
        // not remove the member, so the "null" row really sends a null title.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            params.insert(it.key(), it.value());
        return c().api(QStringLiteral("orbel.broadcast.change.details"), with_sid(sid, params));
    }

private slots:
    // The site has to be listening before the client is built from it. QVERIFY2 returns from
    // init() on failure, so no client is made for a site that did not start, and Qt Test then
    // skips the test function.
    void init() {
        _site = std::make_unique<Site>(Config::for_tests());
        QString error;
        QVERIFY2(_site->start(&error), qPrintable(error));
        _client = std::make_unique<SiteClient>(*_site);
    }

    // Client first, because it was built from the site and may still be using it.
    void cleanup() {
        _client.reset();
        _site.reset();
    }

    // The rows separate an existing member without a broadcast, who gets an empty list, from an
    // unknown login, which is an error.
    void test_broadcast_lookup_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("fetch_total");
        QTest::addColumn<int>("count"); // -1: refused with 1050
        QTest::newRow("member with a broadcast") << "demo" << true << 1;
        QTest::newRow("without the total") << "demo" << false << 1;
        QTest::newRow("member without one") << "newbie" << true << 0;
        QTest::newRow("no such member") << "nobody" << true << -1;
    }

    void test_broadcast_lookup() {
        QFETCH(QString, login);
        QFETCH(bool, fetch_total);
        QFETCH(int, count);
        // The session is the demo member's in all rows, so the "newbie" row also shows that one
        // member may look up another.
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QJsonObject reply = c().api(QStringLiteral("orbel.broadcast.list.by.user"),
                                          with_sid(sid, {{QStringLiteral("fetchTotal"), fetch_total},
                                                         {QStringLiteral("login"), login},
                                                         {QStringLiteral("from"), 0},
                                                         {QStringLiteral("maxCount"), 1}}));
        // A refusal carries no list to inspect, so the code is the whole check.
        if (count < 0) {
            QCOMPARE(code_of(reply), 1050);
            return;
        }
        const QJsonArray list = result_of(reply).value(QStringLiteral("broadcasts")).toArray();
        QCOMPARE(list.size(), count);
        // The total must be present exactly when it was asked for; a total that turns up unasked
        // fails the row as well.
        QCOMPARE(result_of(reply).contains(QStringLiteral("total")), fetch_total);
        if (fetch_total)
            QCOMPARE(result_of(reply).value(QStringLiteral("total")).toInt(), count);
        if (count == 0)
            return;
        // From here on the row is about the demo broadcast, so its seeded values can be written
        // out. A change to the seeded site data must be matched here and in demo_change().
        const QJsonObject b = list.first().toObject();
        const int id = b.value(QStringLiteral("id")).toInt();
        QVERIFY(id > 0);
        QCOMPARE(b.value(QStringLiteral("title")).toString(), QStringLiteral("Вечер у реки"));
        QCOMPARE(b.value(QStringLiteral("description")).toString(), QStringLiteral("Смотрим закат"));
        QCOMPARE(b.value(QStringLiteral("rubric")).toObject(),
                 QJsonObject(
                     {{QStringLiteral("id"), 15}, {QStringLiteral("name"), QStringLiteral("Путешествия")}}));
        const QString page = QStringLiteral("http://%1/broadcast/%2/").arg(_site->host()).arg(id);
        QCOMPARE(b.value(QStringLiteral("url")).toString(), page);
        QCOMPARE(b[QStringLiteral("frameActive")][QStringLiteral("url")].toString(),
                 page + QStringLiteral("frame.jpg"));
        // The value of "no" is left open; it only has to be a JSON number and not text or null.
        QVERIFY(b[QStringLiteral("frameActive")][QStringLiteral("no")].isDouble());
        // The default of -1 tells a missing or non-numeric member from a real 0, which a plain
        // toInt() would also return. The view count below is read the same way.
        QCOMPARE(b.value(QStringLiteral("visible")).toInt(-1), 0);
        QCOMPARE(b.value(QStringLiteral("state")).toInt(), 3);
        QCOMPARE(b.value(QStringLiteral("viewCount")).toInt(-1), 0);
        QVERIFY(is_hex(b.value(QStringLiteral("viewTicket")).toString(), 32));
        QCOMPARE(b[QStringLiteral("user")][QStringLiteral("login")].toString(), QStringLiteral("demo"));
        QCOMPARE(b[QStringLiteral("user")][QStringLiteral("nick")].toString(), QStringLiteral("Демо"));
        // Whole objects are compared, so a member added to the reply but not to the in-process
        // view, or the other way round, is caught even if no line above names it.
        QCOMPARE(b, _site->broadcast_of(QStringLiteral("demo")));
    }

    // Follows a creation through all the places where it must show: the reply, the site's own
    // state and a later lookup. It ends with a second attempt, which must be refused.
    void test_create() {
        const QString sid = c().log_in(QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        // Guards the premise. If the member already had a broadcast, the create below would be
        // refused for a different reason than the one a reader would look for.
        QVERIFY(!_site->user_has_broadcast(QStringLiteral("newbie")));
        const QJsonObject reply =
            c().api(QStringLiteral("orbel.broadcast.create"), with_sid(sid, create_params()));
        const QJsonObject b = result_of(reply).value(QStringLiteral("broadcast")).toObject();
        QVERIFY(b.value(QStringLiteral("id")).toInt() > 0);
        // Id and ticket must both differ from the demo broadcast's, since later calls pick a
        // broadcast by one or the other.
        QVERIFY(b.value(QStringLiteral("id")) != demo_broadcast().value(QStringLiteral("id")));
        QCOMPARE(b.value(QStringLiteral("title")).toString(), QStringLiteral("Трансляция с телефона"));
        QCOMPARE(b.value(QStringLiteral("description")).toString(), QString());
        // A new broadcast begins in the same state, 3, that the lookup test expects of the seeded
        // one.
        QCOMPARE(b.value(QStringLiteral("state")).toInt(), 3);
        QCOMPARE(b.value(QStringLiteral("visible")).toInt(-1), 0);
        QCOMPARE(
            b.value(QStringLiteral("rubric")).toObject(),
            QJsonObject({{QStringLiteral("id"), 11}, {QStringLiteral("name"), QStringLiteral("Общение")}}));
        QVERIFY(is_hex(b.value(QStringLiteral("viewTicket")).toString(), 32));
        QVERIFY(b.value(QStringLiteral("viewTicket")) !=
                demo_broadcast().value(QStringLiteral("viewTicket")));
        QVERIFY(b.value(QStringLiteral("frameActive")).isObject());
        QCOMPARE(b[QStringLiteral("user")][QStringLiteral("nick")].toString(), QStringLiteral("Новичок"));

        QVERIFY(_site->user_has_broadcast(QStringLiteral("newbie")));
        // The reply to the create must be the stored object itself, ticket included, and not a
        // shortened echo of the parameters.
        QCOMPARE(_site->broadcast_of(QStringLiteral("newbie")), b);
        const QJsonObject lookup =
            c().api(QStringLiteral("orbel.broadcast.list.by.user"),
                    with_sid(sid, {{QStringLiteral("login"), QStringLiteral("newbie")}}));
        // Comparing with a one-element array checks the number of entries and their content
        // together. This lookup leaves out "from" and "maxCount", so it also shows that both may
        // be omitted.
        QCOMPARE(result_of(lookup).value(QStringLiteral("broadcasts")).toArray(), QJsonArray{b});
        // One broadcast per member.
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.broadcast.create"), with_sid(sid, create_params()))),
                 3009);
    }

    // The "auth" words are not sent; test_create_refused turns them into a kind of authorisation.
    // An empty "message" means that the text is not checked and the code is enough.
    void test_create_refused_data() {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("trust key only") << "key" << QJsonObject() << 1025 << "";
        QTest::newRow("session not logged in") << "bare sid" << QJsonObject() << 1025 << "";
        QTest::newRow("rubric not in the list") << "login" << QJsonObject{{"rubricId", 99}} << 1035 << "";
        // A rubric of the wrong type is answered like an unknown one, with 1035, and not with the
        // 1012 used for bad field values.
        QTest::newRow("rubric not a number") << "login" << QJsonObject{{"rubricId", "Музыка"}} << 1035 << "";
        QTest::newRow("one-letter title") << "login" << QJsonObject{{"title", "Я"}} << 1012 << SHORT_TITLE;
    }

    // Authorisation goes in last, after the changes are laid over the defaults, so a row cannot
    // overwrite the sid or key by accident.
    void test_create_refused() {
        QFETCH(QString, auth);
        QFETCH(QJsonObject, changes);
        QFETCH(int, code);
        QFETCH(QString, message);
        QJsonObject params = create_params();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            params.insert(it.key(), it.value());
        // "bare sid" is a session that was opened but never logged in, which must count for no
        // more than the trust key. Any other word logs the newbie in.
        if (auth == QLatin1String("key"))
            params = SiteClient::keyed(params);
        else if (auth == QLatin1String("bare sid"))
            params = with_sid(c().open_session(), params);
        else
            params = with_sid(c().log_in(QStringLiteral("newbie"), QStringLiteral("newbie12345")), params);
        const QJsonObject reply = c().api(QStringLiteral("orbel.broadcast.create"), params);
        QCOMPARE(code_of(reply), code);
        // An exact comparison, stricter than the one in test_change_refused: a create with one bad
        // field must report that field and nothing else.
        if (!message.isEmpty())
            QCOMPARE(error_of(reply).value(QStringLiteral("message")).toString(), message);
        // A refusal must leave nothing behind, whichever check caused it.
        QVERIFY(!_site->user_has_broadcast(QStringLiteral("newbie")));
    }

    // Each row has one or more faulty values and the texts the single refusal must contain. Short,
    // malformed and overlong values share the code 1012, so the text is what tells them apart.
    void test_change_refused_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("messages"); // what the site's message must hold
        // One character past the limit of 300. The letter is Cyrillic and takes two bytes in
        // UTF-8, so this is 602 bytes but 301 characters; the row of 300 characters in
        // test_change_applied_data marks the accepted side of the limit.
        const QString x301 = QString(301, QChar(0x0436));
        QTest::newRow("one letter") << QJsonObject{{"title", "Я"}} << QStringList{SHORT_TITLE};
        // Three characters long, yet expected to be too short: surrounding spaces do not count
        // towards the minimum of two.
        QTest::newRow("spaces only") << QJsonObject{{"title", "   "}} << QStringList{SHORT_TITLE};
        QTest::newRow("empty") << QJsonObject{{"title", ""}} << QStringList{SHORT_TITLE};
        QTest::newRow("null") << QJsonObject{{"title", QJsonValue::Null}} << QStringList{SHORT_TITLE};
        QTest::newRow("markup") << QJsonObject{{"title", "<b>Закат</b>"}} << QStringList{WRONG_TITLE};
        QTest::newRow("control character")
            << QJsonObject{{"title", "Закат\nнад рекой"}} << QStringList{WRONG_TITLE};
        // A number is reported as not matching the expression, whereas the null above is reported
        // as too short, like an empty title.
        QTest::newRow("title not a text") << QJsonObject{{"title", 42}} << QStringList{WRONG_TITLE};
        QTest::newRow("301 characters")
            << QJsonObject{{"description", x301}} << QStringList{LONG_DESCRIPTION};
        // "<" is both shorter than two characters and not allowed, so it earns two messages, and
        // the description adds the third. The site must gather all complaints and not stop at the
        // first.
        QTest::newRow("three at once") << QJsonObject{{"title", "<"}, {"description", x301}}
                                       << QStringList{SHORT_TITLE, WRONG_TITLE, LONG_DESCRIPTION};
        QTest::newRow("title over 100") << QJsonObject{{"title", QString(101, QLatin1Char('a'))}}
                                        << QStringList{QStringLiteral("Поле 'title' больше 100 символов")};
        QTest::newRow("visibility 2") << QJsonObject{{"visible", 2}}
                                      << QStringList{QStringLiteral("Поле 'visible' должно быть 0 или 1")};
    }

    // Changes must be applied as a whole or not at all. The rubric added here is acceptable by
    // itself, so a site that stored fields while still checking others would be caught by the
    // final comparison.
    void test_change_refused() {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, messages);
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QJsonObject before = _site->broadcast_of(QStringLiteral("demo"));
        // A valid rubric rides along: a refusal must not take it either.
        changes.insert(QStringLiteral("rubricId"), 23);
        const QJsonObject reply = demo_change(sid, changes);
        QCOMPARE(code_of(reply), 1012);
        const QString message = error_of(reply).value(QStringLiteral("message")).toString();
        // Each text may stand anywhere in the message. On failure the full message is printed, as
        // the bare result of contains() would not show what the site said.
        for (const QString& m : messages)
            QVERIFY2(message.contains(m), qPrintable(message));
        QCOMPARE(_site->broadcast_of(QStringLiteral("demo")), before);
    }

    // "member" is the name to look up in the reply, which is not always the name sent: the rubric
    // goes out as the number "rubricId" and comes back as the object "rubric".
    void test_change_applied_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("expected");
        // This character lies beyond U+FFFF and takes two UTF-16 units in a QString, so 300 of
        // them have a size() of 600. The row passes only if the site counts characters and not
        // units.
        const QString emoji300 = QString::fromUcs4(std::u32string(300, U'\U0001F600').data(), 300);
        QTest::newRow("title") << QJsonObject{{"title", "Утро, «кофе» и №1!"}} << "title"
                               << QJsonValue(QStringLiteral("Утро, «кофе» и №1!"));
        QTest::newRow("two-letter title")
            << QJsonObject{{"title", "Ok"}} << "title" << QJsonValue(QStringLiteral("Ok"));
        QTest::newRow("300 characters outside the BMP")
            << QJsonObject{{"description", emoji300}} << "description" << QJsonValue(emoji300);
        QTest::newRow("personal") << QJsonObject{{"visible", 1}} << "visible" << QJsonValue(1);
        // The text "1" is accepted but must come back as the number 1, so the type sent does not
        // leak into the stored broadcast.
        QTest::newRow("personal, as text") << QJsonObject{{"visible", "1"}} << "visible" << QJsonValue(1);
        QTest::newRow("rubric") << QJsonObject{{"rubricId", 23}} << "rubric"
                                << QJsonValue(QJsonObject{{"id", 23}, {"name", QStringLiteral("Игры")}});
    }

    // The reply to a change carries the whole updated broadcast. It must agree with the site's
    // state, and its ticket with the one a separate lookup returns.
    void test_change_applied() {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, member);
        QFETCH(QJsonValue, expected);
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QJsonObject reply = demo_change(sid, changes);
        const QJsonObject b = result_of(reply).value(QStringLiteral("broadcast")).toObject();
        QCOMPARE(b.value(member), expected);
        QCOMPARE(_site->broadcast_of(QStringLiteral("demo")), b);
        QCOMPARE(b.value(QStringLiteral("viewTicket")), demo_broadcast().value(QStringLiteral("viewTicket")));
    }

    // The codes tell three refusals apart: 1044 for a broadcast that belongs to someone else, 1045
    // for an id that matches none, and 1025 for a call without a logged-in session.
    void test_change_not_allowed_data() {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QJsonValue>("broadcast_id"); // undefined: the demo broadcast's
        QTest::addColumn<int>("code");
        QTest::newRow("another member's broadcast") << "newbie" << QJsonValue(QJsonValue::Undefined) << 1044;
        QTest::newRow("no such broadcast") << "demo" << QJsonValue(424242) << 1045;
        QTest::newRow("id not a number") << "demo" << QJsonValue(QStringLiteral("first")) << 1045;
        QTest::newRow("trust key only") << "key" << QJsonValue(QJsonValue::Undefined) << 1025;
    }

    // The real id is not known when the table is filled, because the site starts anew for each
    // row. An undefined value therefore stands for it and is resolved here.
    void test_change_not_allowed() {
        QFETCH(QString, auth);
        QFETCH(QJsonValue, broadcast_id);
        QFETCH(int, code);
        const QJsonObject before = _site->broadcast_of(QStringLiteral("demo"));
        // A title that would be acceptable from the owner, so the refusal can only come from the
        // id or the authorisation.
        QJsonObject params{{QStringLiteral("broadcastId"),
                            broadcast_id.isUndefined() ? before.value(QStringLiteral("id")) : broadcast_id},
                           {QStringLiteral("title"), QStringLiteral("Чужое название")}};
        if (auth == QLatin1String("key"))
            params = SiteClient::keyed(params);
        else if (auth == QLatin1String("newbie"))
            params = with_sid(c().log_in(QStringLiteral("newbie"), QStringLiteral("newbie12345")), params);
        else
            params = with_sid(c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345")), params);
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.broadcast.change.details"), params)), code);
        // Checked in all rows: even a call that names a different broadcast must leave the demo
        // one unchanged.
        QCOMPARE(_site->broadcast_of(QStringLiteral("demo")), before);
    }

    // Covers the lookup by id first and then what a removed broadcast looks like from inside the
    // site and through the API.
    void test_details_by_id_and_removal() {
        const QJsonValue id = demo_broadcast().value(QStringLiteral("id"));
        const QJsonObject reply =
            c().api(QStringLiteral("orbel.broadcast.get.details"),
                    SiteClient::keyed({{QStringLiteral("broadcastIds"), QJsonArray{id, 424242}}}));
        const QJsonArray list = result_of(reply).value(QStringLiteral("broadcasts")).toArray();
        // One known and one unknown id give one entry: an unknown id is left out and does not make
        // the whole call fail.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first()[QStringLiteral("id")], id);

        _site->remove_broadcast(QStringLiteral("demo"));
        QVERIFY(!_site->user_has_broadcast(QStringLiteral("demo")));
        // After removal the in-process view is an empty object, and the lookup below gives an
        // empty list and not an error, as for a member who never had a broadcast.
        QVERIFY(_site->broadcast_of(QStringLiteral("demo")).isEmpty());
        const QJsonObject lookup =
            c().api(QStringLiteral("orbel.broadcast.list.by.user"),
                    SiteClient::keyed({{QStringLiteral("login"), QStringLiteral("demo")}}));
        QCOMPARE(result_of(lookup).value(QStringLiteral("broadcasts")).toArray(), QJsonArray());
    }

    // The text contains the same character that joins user and text in the ignored() entry, so the
    // test shows that it is stored unescaped and with its spaces.
    void test_ignore() {
        const QJsonObject line{{QStringLiteral("user"), QStringLiteral("viewer7")},
                               {QStringLiteral("text"), QStringLiteral("плохие | слова")}};
        // The call needs a logged-in member. The refused attempt must not be recorded, or the list
        // checked at the end would have two entries.
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.user.ignore"), SiteClient::keyed(line))), 1025);
        QVERIFY(_site->ignored().isEmpty());
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QJsonObject reply = c().api(QStringLiteral("orbel.user.ignore"), with_sid(sid, line));
        QVERIFY(reply.contains(QStringLiteral("result")));
        QCOMPARE(_site->ignored(), QStringList{QStringLiteral("viewer7|плохие | слова")});
    }

    // The site starts with one public broadcast, in rubric 15. That is why rubric 11 gives an
    // empty list, and why from=1 is already past the end.
    void test_public_list_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("count"); // -1: refused with a top-level code
        QTest::addColumn<int>("code");
        const QString base = QStringLiteral("from=0&maxCount=10&gender=allauthors&sort=rating&showErotic=1");
        QTest::newRow("all rubrics") << base << 1 << 0;
        QTest::newRow("the broadcast's rubric") << base + "&rubricId=15" << 1 << 0;
        QTest::newRow("another rubric") << base + "&rubricId=11" << 0 << 0;
        QTest::newRow("past the end") << "from=1&maxCount=10" << 0 << 0;
        QTest::newRow("unknown rubric") << base + "&rubricId=999" << -1 << 1035;
        QTest::newRow("start not a number") << "from=first&maxCount=10" << -1 << 1000;
    }

    // This endpoint answers with plain members at the top level, not in the API's "result"
    // envelope, so result_of() and code_of() are not used here.
    void test_public_list() {
        QFETCH(QString, query);
        QFETCH(int, count);
        QFETCH(int, code);
        const auto load = c().get(QStringLiteral("/broadcast/json/list/?") + query);
        QVERIFY(SiteClient::wait(load));
        const QJsonObject reply = load->json();
        QVERIFY(!reply.contains(QStringLiteral("result")));
        if (count < 0) {
            QCOMPARE(reply.value(QStringLiteral("code")).toInt(), code);
            QVERIFY(reply.value(QStringLiteral("message")).isString());
            return;
        }
        const QJsonArray list = reply.value(QStringLiteral("broadcasts")).toArray();
        QCOMPARE(list.size(), count);
        if (count > 0)
            QCOMPARE(list.first().toObject(), _site->broadcast_of(QStringLiteral("demo")));
        // Takes the first query parameter and drops the five characters of "from=":
        // "from=0&maxCount=10" gives "from=0" and then "0". Each query in the table must therefore
        // begin with "from=".
        QCOMPARE(_site->requests().last().params.value(QStringLiteral("from")).toString(),
                 query.section(QLatin1Char('&'), 0, 0).mid(5));
    }

    // Making the only broadcast personal must empty the public list. The change is checked for
    // success first, since otherwise a refused change would surface as a puzzling failure of the
    // list.
    void test_public_list_leaves_out_personal_broadcasts() {
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        QVERIFY(demo_change(sid, {{QStringLiteral("visible"), 1}}).contains(QStringLiteral("result")));
        const auto load = c().get(QStringLiteral("/broadcast/json/list/?from=0&maxCount=10"));
        QVERIFY(SiteClient::wait(load));
        QCOMPARE(load->json().value(QStringLiteral("broadcasts")).toArray(), QJsonArray());
    }

    // The endpoint trades a ticket and a session for the point to publish to. The test checks the
    // owner's answer, that it stays the same when asked again, that another member gets a
    // different stream name, and then the combinations that must be turned away.
    void test_address_endpoint() {
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QJsonObject b = demo_broadcast();
        const QString ticket = b.value(QStringLiteral("viewTicket")).toString();
        // A failed transfer yields a null value, which is not equal to the JSON false the site
        // uses for a refusal. The comparisons with false below therefore cannot pass because of a
        // broken connection.
        auto ask = [&](const QString& as_sid, const QString& for_ticket) {
            const auto load = c().post_form(QStringLiteral("/broadcast/view/url/?ktulhu=1"),
                                            {{QStringLiteral("ticket"), for_ticket},
                                             {QStringLiteral("sid"), as_sid},
                                             {QStringLiteral("ktulhu"), QStringLiteral("1")}});
            return SiteClient::wait(load) && !load->failed ? load->value() : QJsonValue();
        };
        const QJsonObject point = ask(sid, ticket).toObject();
        const QString rtmp = QStringLiteral("rtmp://127.0.0.1:%1").arg(_site->rtmp_port());
        QVERIFY(_site->rtmp_port() > 0);
        QCOMPARE(point.value(QStringLiteral("_server")).toString(), rtmp);
        QCOMPARE(point.value(QStringLiteral("_vidURL")).toString(), QStringLiteral("live"));
        QCOMPARE(point.value(QStringLiteral("_chat_server")).toString(), rtmp);
        // The chat path ends in the broadcast's id, so broadcast 7 would have "chat/7", while
        // video and chat share one server address.
        QCOMPARE(point.value(QStringLiteral("_chatURL")).toString(),
                 QStringLiteral("chat/%1").arg(b.value(QStringLiteral("id")).toInt()));
        QCOMPARE(point.value(QStringLiteral("video_id")), b.value(QStringLiteral("id")));
        QCOMPARE(point.value(QStringLiteral("title")), b.value(QStringLiteral("title")));
        QCOMPARE(point.value(QStringLiteral("_pass_protected")).toInt(-1), 0);
        const QString stream = point.value(QStringLiteral("_streamName")).toString();
        QVERIFY(stream.size() >= 16);
        // Asking again must return the same stream name; a new name on each request would leave an
        // earlier answer useless.
        QCOMPARE(ask(sid, ticket).toObject().value(QStringLiteral("_streamName")).toString(), stream);

        // Must follow directly after ask(), because it reads the newest log entry. The path is
        // logged without its query string.
        const Site::Request logged = _site->requests().last();
        QCOMPARE(logged.path, QStringLiteral("/broadcast/view/url/"));
        QCOMPARE(logged.content_type, QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(logged.params.value(QStringLiteral("ticket")).toString(), ticket);

        // A second owner is needed to show that stream names belong to a broadcast and are not one
        // constant for the site.
        const QString newbie = c().log_in(QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        const QJsonObject created =
            result_of(c().api(QStringLiteral("orbel.broadcast.create"), with_sid(newbie, create_params())))
                .value(QStringLiteral("broadcast"))
                .toObject();
        const QJsonObject other =
            ask(newbie, created.value(QStringLiteral("viewTicket")).toString()).toObject();
        QVERIFY(!other.value(QStringLiteral("_streamName")).toString().isEmpty());
        QVERIFY(other.value(QStringLiteral("_streamName")).toString() != stream);

        // The publish point is the owner's alone; everyone else reads an absent value.
        QCOMPARE(ask(newbie, ticket), QJsonValue(false));
        // A session without a login, then a sid of the right length that the site did not hand
        // out: both get the same answer as another member.
        QCOMPARE(ask(c().open_session(), ticket), QJsonValue(false));
        QCOMPARE(ask(QStringLiteral("ffffffffffffffffffffffffffffffff"), ticket), QJsonValue(false));
        QCOMPARE(ask(QString(), ticket), QJsonValue(false));
        // Here the session is the owner's, so the unknown ticket alone is the reason for the
        // refusal.
        QCOMPARE(ask(sid, QStringLiteral("0000")), QJsonValue(false));
        QCOMPARE(ask(sid, QString()), QJsonValue(false));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that the sockets need
// without requiring a display. The .moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDevsiteBroadcasts)
#include "tst_devsite_broadcasts.moc"
