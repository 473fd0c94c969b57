/*
 * Checks how JSON replies are read into error, user and broadcast records, and which Russian text
 * belongs to an error code. The tests need no site or event loop: each parses a short literal,
 * builds a record from the object and compares its getters. Together they pin down the fallbacks
 * for members that are missing or of the wrong type. No state is shared between the tests.
 */
#include "Settings.h"
#include "model/orbelApiWrappers/OrbelBroadcastLight.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "model/orbelApiWrappers/OrbelUser.h"

#include "entitylib/broadcast/OrbelBroadcastRubric.h"

#include <QJsonDocument>
#include <QTest>

using app::OrbelBroadcastLight;
using app::OrbelError;

namespace {

// JSON fixtures are written with single quotes, which become double ones.
QByteArray q(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

// Malformed JSON gives an empty object and no failure, so a typo in a fixture looks like a reply
// with its members missing.
QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestOrbelRecords : public QObject {
    Q_OBJECT
private slots:
    // Codes without a text of their own fall back to the general one, as 777 and -1 do. Codes 0
    // and 5002 share the "temporarily unavailable" text.
    void test_error_texts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QString general = QStringLiteral("Что-то сломалось. Попробуйте зайти позже.");
        // Taken from the settings, so the two login rows follow whatever server is configured.
        const QString host = app::Settings::server();
        QTest::newRow("time-out, code 0") << 0 << QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");
        QTest::newRow("banned") << 1 << QStringLiteral("Трансляция запрещена модератором.");
        QTest::newRow("long description") << 8 << QStringLiteral("Обращение может быть не больше 300 символов.");
        QTest::newRow("wrong trust key") << 1002 << general;
        QTest::newRow("wrong password names the host") << 1009 << QStringLiteral("Неправильный пароль пользователя ") + host;
        QTest::newRow("no such login names the host") << 1050 << QStringLiteral("Неправильный логин пользователя ") + host;
        QTest::newRow("rubric") << 1035 << QStringLiteral("Неправильная рубрика.");
        QTest::newRow("disabled") << 5002 << QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");
        QTest::newRow("unknown code") << 777 << general;
        QTest::newRow("negative code") << -1 << general;
    }
    void test_error_texts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(OrbelError::get_error_message(code), text);
    }

    // Only an integral number that fits an int is accepted as a code. 10.5 is not cut to 10, and
    // 1e20 has to be caught before conversion, since casting such a double to int is undefined in
    // C++.
    void test_error_object_reading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("number and text") << QByteArray(q("{'code':1009,'message':'bad'}")) << 1009 << "bad";
        QTest::newRow("code as text reads 0") << QByteArray(q("{'code':'1009','message':'bad'}")) << 0 << "bad";
        QTest::newRow("fractional code reads 0") << QByteArray(q("{'code':10.5}")) << 0 << QString();
        QTest::newRow("huge code reads 0") << QByteArray(q("{'code':1e20}")) << 0 << QString();
        // The members are read independently: an unusable message leaves the code at 3000.
        QTest::newRow("message not text") << QByteArray(q("{'code':3000,'message':5}")) << 3000 << QString();
    }
    void test_error_object_reading() {
        QFETCH(QByteArray, json);
        QFETCH(int, code);
        QFETCH(QString, message);
        const OrbelError error(object(json));
        QCOMPARE(error.code(), code);
        // A missing message and an empty one look the same after value_or, so these rows do not
        // tell them apart.
        QCOMPARE(error.message().value_or(QString()), message);
        // No error object at all also reads as code 0, which get_error_message() turns into the
        // time-out text.
        QCOMPARE(OrbelError(std::nullopt).code(), 0);
    }

    // The login comes from inside the user object, but the ticket comes from authTicket beside it.
    void test_user_of_a_login_reply() {
        const app::OrbelUser user(object(q("{'authTicket':'t1','user':{'login':'Demo','nick':'Д','isGuest':false}}")));
        QCOMPARE(user.login(), std::optional<QString>(QStringLiteral("Demo")));
        QCOMPARE(user.ticket(), std::optional<QString>(QStringLiteral("t1")));
        const app::OrbelUser none(object(q("{'authTicket':'t1'}")));
        QVERIFY(!none.login());
        QVERIFY(!none.ticket());  // without a user object every field is empty
    }

    // An id of -1 stands for "no broadcast in the reply". The single broadcast member is
    // preferred, so the third row gives 3 and not 7; otherwise the first list element is used,
    // provided it is an object.
    void test_broadcast_source_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("id");
        QTest::newRow("empty list: no broadcast") << QByteArray(q("{'broadcasts':[]}")) << -1;
        QTest::newRow("two in the list: the first") << QByteArray(q("{'broadcasts':[{'id':7},{'id':8}]}")) << 7;
        QTest::newRow("single wins over the list") << QByteArray(q("{'broadcast':{'id':3},'broadcasts':[{'id':7}]}"))
                                                   << 3;
        QTest::newRow("nothing") << QByteArray(q("{}")) << -1;
        QTest::newRow("a list element that is no object") << QByteArray(q("{'broadcasts':[5]}")) << -1;
    }
    void test_broadcast_source() {
        QFETCH(QByteArray, json);
        QFETCH(int, id);
        QCOMPARE(OrbelBroadcastLight(object(json)).id(), id);
    }

    // Zero means visible, as a number or as text. A missing member must not be taken for 0, so
    // that row expects false.
    void test_broadcast_visibility_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("visible");
        QTest::newRow("0") << QByteArray(q("'visible':0,")) << true;
        QTest::newRow("text 0") << QByteArray(q("'visible':'0',")) << true;
        QTest::newRow("1") << QByteArray(q("'visible':1,")) << false;
        QTest::newRow("2") << QByteArray(q("'visible':2,")) << false;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void test_broadcast_visibility() {
        QFETCH(QByteArray, member);
        QFETCH(bool, visible);
        // Each fragment brings its own trailing comma, so the first row gives
        // {"broadcast":{"visible":0,"id":1}} and the empty one still gives valid JSON.
        const QByteArray json = "{\"broadcast\":{" + member + "\"id\":1}}";
        QCOMPARE(OrbelBroadcastLight(object(json)).visible(), visible);
    }

    void test_broadcast_fields() {
        // The user object and authTicket sit inside the broadcast object here. There are thus two
        // tickets to keep apart: ticket() must give viewTicket, "vt-42", and user().ticket() must
        // give authTicket, "at".
        const OrbelBroadcastLight b(object(q("{'broadcast':{'id':42,'title':'Мой эфир','description':'про всё','url':'http://site/b/42','viewCount':12,'viewTicket':'vt-42','state':3,'visible':0,'hasPassword':true,'lengthSeconds':61,'playStatus':1,'rubric':{'id':5,'name':'Музыка'},'frameActive':{'url':'http://site/f/42.jpg','no':3},'user':{'login':'demo'},'authTicket':'at'}}")));
        QCOMPARE(b.id(), 42);
        QCOMPARE(b.title().value_or(QString()), QStringLiteral("Мой эфир"));
        QCOMPARE(b.description().value_or(QString()), QStringLiteral("про всё"));
        QCOMPARE(b.url().value_or(QString()), QStringLiteral("http://site/b/42"));
        QCOMPARE(b.view_count(), 12);
        QCOMPARE(b.ticket().value_or(QString()), QStringLiteral("vt-42"));
        QCOMPARE(b.state(), 3);
        QVERIFY(b.use_password());
        QCOMPARE(b.length_seconds(), 61);
        QCOMPARE(b.frame().value_or(QString()), QStringLiteral("http://site/f/42.jpg"));
        // A failed QVERIFY leaves the test function, so the two lines below never dereference a
        // missing rubric.
        QVERIFY(b.rubric());
        QCOMPARE(b.rubric()->id(), 5);
        QCOMPARE(b.rubric()->rubric_name(), QStringLiteral("Музыка"));
        QCOMPARE(b.user().login().value_or(QString()), QStringLiteral("demo"));
        QCOMPARE(b.user().ticket().value_or(QString()), QStringLiteral("at"));
    }

    void test_broadcast_without_optional_members() {
        // The broadcast object exists, so its unreadable id gives 0 and not the -1 of a reply
        // without a broadcast. Likewise the number 5 is not turned into a title, and 1.5 views
        // read as 0, not 1.
        const OrbelBroadcastLight b(object(q("{'broadcast':{'id':'42','title':5,'viewCount':1.5}}")));
        QCOMPARE(b.id(), 0);  // an id that is not an integral number reads as 0
        QVERIFY(!b.title());
        QCOMPARE(b.view_count(), 0);
        QVERIFY(!b.frame());   // no frameActive
        QVERIFY(!b.rubric());  // no rubric object: no rubric rather than a made-up one
    }
};

// The guiless main creates only a QCoreApplication, which is enough because no window is opened
// here.
QTEST_GUILESS_MAIN(TestOrbelRecords)
#include "tst_orbel_records.moc"
