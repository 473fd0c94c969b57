/*
 * Pins down the rules of the deferred result: which values count as present, how values become
 * JSON text, and how queued pairs of success and error functions feed one another. Most cases are
 * table rows in which short patterns stand for callbacks; step builds the callbacks, attach queues
 * them, and each one writes its label and argument to _trace when it runs. Diagnostics messages
 * reach _log through a sink that is installed before each row and removed after it. The converters
 * registered at the start of the suite must be in place before records are printed or a Request is
 * recognised as a deferred object.
 */
#include "kit/defer/DeferredObject.h"
#include "platform/Diagnostics.h"
#include "platform/IllegalOperationError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QtTest>
#include <limits>
#include <stdexcept>

using kit::DeferError;
using kit::DeferredObject;
using kit::DeferredPtr;

namespace defer_test {
// Held through a shared pointer and given a JSON converter in initTestCase, so a record with id 7
// prints as {"id":7}, while Opaque, which has none, prints as {}.
struct Record {
    int id = 0;
};
using RecordPtr = std::shared_ptr<Record>;
// A registered type that knows no JSON form.
struct Opaque {
    int n = 0;
};
// Stands for the request classes built on the deferred result.
class Request : public kit::DeferredObject {
public:
    // The override lets subclass_names_itself_in_the_log prove that the log line asks the object
    // for its name instead of using a fixed one.
    QString toString() const override { return QStringLiteral("[object Request]"); }
};
using RequestPtr = std::shared_ptr<Request>;
} // namespace defer_test

// Qt expects these declarations outside any namespace, so the type names are written in full.
Q_DECLARE_METATYPE(defer_test::RecordPtr)
Q_DECLARE_METATYPE(defer_test::Opaque)
Q_DECLARE_METATYPE(defer_test::RequestPtr)

namespace {

// Expected JSON of the errors that step produces: "throw" gives BOOM, "illegal" ILLEGAL, "int"
// UNKNOWN, "deferr" TIMEOUT and "err" MADE. Keys are sorted, so message comes before name.
const QString BOOM = QStringLiteral(R"({"message":"boom","name":"Error"})");
const QString ILLEGAL = QStringLiteral(R"({"message":"bad call","name":"IllegalOperationError"})");
const QString UNKNOWN = QStringLiteral(R"({"message":"unknown error","name":"Error"})");
const QString TIMEOUT = QStringLiteral(R"({"message":"late","name":"TimeoutError"})");
const QString MADE = QStringLiteral(R"({"message":"made","name":"Error"})");
// This one comes from the deferred object itself, not from a step, when it is asked to wait for
// its own result.
const QString SELF =
    QStringLiteral(R"({"message":"a callback returned the deferred object it belongs to","name":"Error"})");

// Three parts joined by " | ", the separator the sink in init uses. It fits plain DeferredObject
// instances only, since a subclass puts its own name first.
QString unresolved(const QString& json) {
    return QStringLiteral("[object DeferredObject] | unresolved error | ") + json;
}

// Adds quotes without escaping, so it matches json_text only for texts that hold no quotes,
// backslashes or control characters.
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The DeferError type is what makes a value an error for the pipeline; name and message play no
// part in that, and both may be empty.
QVariant error_value(const QString& name, const QString& message) {
    return QVariant::fromValue(DeferError{name, message});
}

} // namespace

class TestDeferredObject : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void presence_data();
    void presence();
    void error_objects_data();
    void error_objects();
    void json_text_data();
    void json_text();
    void from_variant_data();
    void from_variant();

    void pipeline_data();
    void pipeline();
    void hand_over_data();
    void hand_over();
    void own_object_as_result_data();
    void own_object_as_result();
    void second_resolve_runs_the_queue();
    void when_from_inside_a_callback_keeps_order();
    void survives_release_by_its_callback();
    void works_without_a_shared_owner();
    void subclass_names_itself_in_the_log();

private:
    // A callback that records "<label> <json of its argument>" and then does
    // what the pattern says: "-" (no function), "arg", "none", "val:TEXT",
    // "err" (returns an error object), "defer" (returns _other), "throw",
    // "illegal", "int" (throws a non-exception), "deferr" (throws an error object).
    DeferredObject::Fn step(const QString& pattern, const QString& label);
    // Appends one pair per "success|error" pattern, labelled prefix + s<i>/e<i>.
    void attach(DeferredObject& d, const QStringList& pairs, const QString& prefix = {});

    // One list for all objects of a test, so it also shows the order in which callbacks of two
    // different objects ran.
    QStringList _trace;
    QStringList _log;
    // What the "defer" pattern returns. It is read when the callback runs, not when it is built,
    // so it must be set before the pipeline reaches that step.
    DeferredPtr _other;
};

DeferredObject::Fn TestDeferredObject::step(const QString& pattern, const QString& label) {
    // An empty function leaves that side of the pair open, and a value or error then passes by
    // unchanged to the next pair.
    if (pattern == QLatin1String("-"))
        return {};
    return [this, pattern, label](const QVariant& value) -> QVariant {
        // Recorded before the pattern acts, so a step that throws still leaves its entry.
        _trace << label + QLatin1Char(' ') + kit::json_text(value);
        if (pattern == QLatin1String("arg"))
            return value;
        if (pattern == QLatin1String("none"))
            return {};
        // Drops the four characters of "val:", so "val:b" returns the text "b".
        if (pattern.startsWith(QLatin1String("val:")))
            return pattern.mid(4);
        if (pattern == QLatin1String("err"))
            return error_value(QStringLiteral("Error"), QStringLiteral("made"));
        if (pattern == QLatin1String("defer"))
            return DeferredObject::to_variant(_other);
        if (pattern == QLatin1String("throw"))
            throw std::runtime_error("boom");
        if (pattern == QLatin1String("illegal"))
            throw platform::IllegalOperationError(QStringLiteral("bad call"));
        if (pattern == QLatin1String("int"))
            throw 42;
        if (pattern == QLatin1String("deferr"))
            throw DeferError{QStringLiteral("TimeoutError"), QStringLiteral("late")};
        // Ends the process, so a mistyped pattern cannot pass for a step that returns nothing. As
        // qFatal does not return, no value is needed after it.
        qFatal("unknown step pattern %s", qPrintable(pattern));
    };
}

void TestDeferredObject::attach(DeferredObject& d, const QStringList& pairs, const QString& prefix) {
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const QStringList parts = pairs[i].split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 2);
        // The index becomes part of the label: with prefix "a:", the pair at index 1 records as
        // "a:s1" or "a:e1". Numbers count pairs, so a pair with an open side leaves a gap in the
        // trace.
        const QString n = QString::number(i);
        d.when(step(parts[0], prefix + QLatin1Char('s') + n), step(parts[1], prefix + QLatin1Char('e') + n));
    }
}

void TestDeferredObject::initTestCase() {
    using defer_test::RecordPtr;
    kit::register_shared_value<defer_test::Record>();
    // A null pointer has to give a JSON null, which the "null record" row of pipeline_data expects
    // as the stored value. The converters are registered once for the whole suite because Qt
    // refuses a second one for the same pair of types.
    QMetaType::registerConverter<RecordPtr, QJsonValue>([](const RecordPtr& r) {
        return r ? QJsonValue(QJsonObject{{QStringLiteral("id"), r->id}}) : QJsonValue();
    });
    // Without a template argument for a function, Qt uses the implicit conversion from
    // shared_ptr<Request> to shared_ptr<DeferredObject>. QVariant knows nothing of C++
    // inheritance, so it needs this to see the base class.
    QMetaType::registerConverter<defer_test::RequestPtr, DeferredPtr>();
}

void TestDeferredObject::init() {
    _trace.clear();
    _log.clear();
    // The sink writes into this object, so cleanup has to remove it before the object goes away.
    platform::Diagnostics::set_sink([this](const QStringList& values) {
        _log << values.join(QStringLiteral(" | "));
    });
}

void TestDeferredObject::cleanup() {
    platform::Diagnostics::set_sink({});
    // Drops the object handed over in this row, so no later row can return it by accident.
    _other.reset();
}

// Presence decides whether a value runs any callback. False, zero, NaN, empty text and null
// pointers are absent. Containers are present even when empty, and so is the text "0".
void TestDeferredObject::presence_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("present");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("none") << QVariant() << false;
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("int zero") << QVariant(0) << false;
    QTest::newRow("unsigned zero") << QVariant(0u) << false;
    QTest::newRow("long long zero") << QVariant(qlonglong(0)) << false;
    QTest::newRow("negative int") << QVariant(-3) << true;
    QTest::newRow("double zero") << QVariant(0.0) << false;
    QTest::newRow("minus zero") << QVariant(-0.0) << false;
    QTest::newRow("fraction") << QVariant(0.25) << true;
    // NaN differs from every number, zero included, so a plain comparison with zero would take it
    // for present. The float row repeats this because float is a separate type inside QVariant.
    QTest::newRow("NaN") << QVariant(nan) << false;
    QTest::newRow("float NaN") << QVariant(std::numeric_limits<float>::quiet_NaN()) << false;
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << false;
    QTest::newRow("null text") << QVariant(QString()) << false;
    QTest::newRow("text zero") << QVariant(QStringLiteral("0")) << true;
    QTest::newRow("empty map") << QVariant(QVariantMap()) << true;
    QTest::newRow("empty list") << QVariant(QVariantList()) << true;
    // A JSON value is judged by what it holds, not by being a valid QVariant: null and 0 are
    // absent, the text "x" is present.
    QTest::newRow("json null") << QVariant::fromValue(QJsonValue()) << false;
    QTest::newRow("json zero") << QVariant::fromValue(QJsonValue(0)) << false;
    QTest::newRow("json text") << QVariant::fromValue(QJsonValue(QStringLiteral("x"))) << true;
    // An error with empty name and message must still count as present, or it would vanish from
    // the pipeline without reaching an error function or the log.
    QTest::newRow("error object") << error_value({}, {}) << true;
    // The QVariant is valid and has the deferred type, but the pointer inside is null, and the
    // pointer decides.
    QTest::newRow("null deferred") << DeferredObject::to_variant(nullptr) << false;
    QTest::newRow("deferred") << DeferredObject::to_variant(std::make_shared<DeferredObject>()) << true;
    QTest::newRow("null record") << QVariant::fromValue(defer_test::RecordPtr()) << false;
    QTest::newRow("record") << QVariant::fromValue(std::make_shared<defer_test::Record>()) << true;
    // A type that offers no way to test its content counts as present.
    QTest::newRow("opaque") << QVariant::fromValue(defer_test::Opaque{}) << true;
}

void TestDeferredObject::presence() {
    QFETCH(QVariant, value);
    QFETCH(bool, present);
    QCOMPARE(kit::is_present(value), present);
}

void TestDeferredObject::error_objects_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("error");

    QTest::newRow("error object") << error_value(QStringLiteral("Error"), QStringLiteral("m")) << true;
    // An "error" key alone does not make an error. Code that resolves with such a map on the
    // success side relies on it staying there.
    QTest::newRow("record with an error field")
        << QVariant(QVariantMap{{QStringLiteral("error"), QStringLiteral("m")}}) << false;
    QTest::newRow("text") << QVariant(QStringLiteral("Error")) << false;
    QTest::newRow("none") << QVariant() << false;
    QTest::newRow("deferred") << DeferredObject::to_variant(std::make_shared<DeferredObject>()) << false;
}

void TestDeferredObject::error_objects() {
    QFETCH(QVariant, value);
    QFETCH(bool, error);
    QCOMPARE(kit::is_error(value), error);
}

void TestDeferredObject::json_text_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("json");

    QTest::newRow("error object") << error_value(QStringLiteral("Error"), QStringLiteral("boom")) << BOOM;
    QTest::newRow("text") << QVariant(QStringLiteral("text")) << QStringLiteral(R"("text")");
    QTest::newRow("text with quotes") << QVariant(QStringLiteral(R"(say "hi")"))
                                      << QStringLiteral(R"("say \"hi\"")");
    QTest::newRow("integer") << QVariant(5) << QStringLiteral("5");
    QTest::newRow("fraction") << QVariant(2.5) << QStringLiteral("2.5");
    QTest::newRow("bool") << QVariant(true) << QStringLiteral("true");
    QTest::newRow("none") << QVariant() << QStringLiteral("null");
    // Sorted keys give one fixed text for a map whatever the order of insertion, which lets the
    // tests compare plain strings.
    QTest::newRow("map, keys sorted")
        << QVariant(QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringLiteral("x")}})
        << QStringLiteral(R"({"a":"x","b":1})");
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")}) << QStringLiteral(R"([1,"x"])");
    QTest::newRow("json object") << QVariant(QJsonObject{{QStringLiteral("k"), true}})
                                 << QStringLiteral(R"({"k":true})");
    QTest::newRow("json value") << QVariant::fromValue(QJsonValue(QStringLiteral("v")))
                                << QStringLiteral(R"("v")");
    // Conversion goes down into containers, so an error nested in a map keeps its name and message
    // instead of turning into {}.
    QTest::newRow("error inside a map")
        << QVariant(QVariantMap{{QStringLiteral("e"), error_value(QStringLiteral("N"), QStringLiteral("m"))}})
        << QStringLiteral(R"({"e":{"message":"m","name":"N"}})");
    // A deferred object has no JSON form of its own; like Opaque it gives {}, so the trace and log
    // can still print it.
    QTest::newRow("deferred") << DeferredObject::to_variant(std::make_shared<DeferredObject>())
                              << QStringLiteral("{}");
    QTest::newRow("record with a converter")
        << QVariant::fromValue(std::make_shared<defer_test::Record>(defer_test::Record{7}))
        << QStringLiteral(R"({"id":7})");
    QTest::newRow("opaque") << QVariant::fromValue(defer_test::Opaque{3}) << QStringLiteral("{}");
}

void TestDeferredObject::json_text() {
    QFETCH(QVariant, value);
    QFETCH(QString, json);
    QCOMPARE(kit::json_text(value), json);
}

void TestDeferredObject::from_variant_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<DeferredPtr>("expected");

    const auto plain = std::make_shared<DeferredObject>();
    const auto request = std::make_shared<defer_test::Request>();
    QTest::newRow("deferred") << DeferredObject::to_variant(plain) << DeferredPtr(plain);
    QTest::newRow("subclass with a converter") << QVariant::fromValue(request) << DeferredPtr(request);
    QTest::newRow("null deferred") << DeferredObject::to_variant(nullptr) << DeferredPtr();
    // A value that is no deferred object gives a null pointer, not a failure, so a caller can use
    // the result itself as the test.
    QTest::newRow("record") << QVariant::fromValue(std::make_shared<defer_test::Record>()) << DeferredPtr();
    QTest::newRow("text") << QVariant(QStringLiteral("x")) << DeferredPtr();
    QTest::newRow("none") << QVariant() << DeferredPtr();
}

void TestDeferredObject::from_variant() {
    QFETCH(QVariant, value);
    QFETCH(DeferredPtr, expected);
    // Compares pointers, so the very same object must come back, not an equal copy; for the
    // Request row it is the base pointer to that object.
    QCOMPARE(DeferredObject::from_variant(value), expected);
}

void TestDeferredObject::pipeline_data() {
    // When true, the pairs are queued before resolve; when false, they are added one by one to an
    // object that has already fired. The last two columns hold the JSON of the values left on the
    // object at the end.
    QTest::addColumn<bool>("attach_first");
    QTest::addColumn<QVariant>("success");
    QTest::addColumn<QVariant>("error");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("stored_success");
    QTest::addColumn<QString>("stored_error");

    const QVariant none;
    const QVariant a = QStringLiteral("a");
    const QVariant e = QStringLiteral("e");
    const QString qa = quoted(QStringLiteral("a"));
    const QString qe = quoted(QStringLiteral("e"));
    const QString null = QStringLiteral("null");

    // Success path.
    QTest::newRow("resolved before the first when") << false << a << none << QStringList{"arg|-"}
                                                    << QStringList{"s0 " + qa} << QStringList{} << qa << null;
    QTest::newRow("returned argument reaches the next pair")
        << true << a << none << QStringList{"arg|-", "arg|-"} << QStringList{"s0 " + qa, "s1 " + qa}
        << QStringList{} << qa << null;
    // An absent result stops the pipeline on both sides: the second pair has both functions, yet
    // neither runs, and the stored success is overwritten with nothing.
    QTest::newRow("returning nothing ends the pipeline")
        << true << a << none << QStringList{"none|-", "arg|arg"} << QStringList{"s0 " + qa} << QStringList{}
        << null << null;
    QTest::newRow("nothing returned: a later pair never runs")
        << false << a << none << QStringList{"none|-", "arg|arg"} << QStringList{"s0 " + qa} << QStringList{}
        << null << null;
    // Traced: s0 gets "a" and returns "b", s1 gets "b" and returns "c", and "c" stays stored. The
    // next row adds the same pairs after resolve, and the second still gets "b", not the original
    // "a".
    QTest::newRow("stored value is the latest result")
        << true << a << none << QStringList{"val:b|-", "val:c|-"} << QStringList{"s0 " + qa, "s1 \"b\""}
        << QStringList{} << "\"c\"" << null;
    QTest::newRow("later pair gets the latest result")
        << false << a << none << QStringList{"val:b|-", "val:c|-"} << QStringList{"s0 " + qa, "s1 \"b\""}
        << QStringList{} << "\"c\"" << null;
    // The first pair is empty and the second has only an error function, so "a" travels past both
    // unchanged and s2 is the first to see it.
    QTest::newRow("pair without success function passes the value")
        << true << a << none << QStringList{"-|-", "-|arg", "arg|-"} << QStringList{"s2 " + qa}
        << QStringList{} << qa << null;
    QTest::newRow("record with an error field stays a success")
        << true << QVariant(QVariantMap{{QStringLiteral("error"), 1}}) << none << QStringList{"arg|arg"}
        << QStringList{R"(s0 {"error":1})"} << QStringList{} << R"({"error":1})" << null;
    QTest::newRow("record") << true << QVariant::fromValue(std::make_shared<defer_test::Record>(defer_test::Record{7}))
                            << none << QStringList{"arg|arg"} << QStringList{R"(s0 {"id":7})"} << QStringList{}
                            << R"({"id":7})" << null;

    // From the success path to the error path.
    QTest::newRow("thrown error reaches the next error function")
        << true << a << none << QStringList{"throw|-", "arg|none"} << QStringList{"s0 " + qa, "e1 " + BOOM}
        << QStringList{} << null << null;
    // The log entry is written when the queue runs out with an error still pending. The error
    // stays stored, and the success value is cleared.
    QTest::newRow("thrown error with no pair left is logged")
        << true << a << none << QStringList{"throw|-"} << QStringList{"s0 " + qa} << QStringList{unresolved(BOOM)}
        << null << BOOM;
    // Here the queue runs out after the first pair, so BOOM is logged at once. The pair added next
    // still receives it and handles it, which clears the stored error but cannot take back the log
    // line.
    QTest::newRow("logged error still reaches a later pair")
        << false << a << none << QStringList{"throw|-", "-|none"} << QStringList{"s0 " + qa, "e1 " + BOOM}
        << QStringList{unresolved(BOOM)} << null << null;
    QTest::newRow("illegal operation keeps its name")
        << true << a << none << QStringList{"illegal|-", "-|arg"} << QStringList{"s0 " + qa, "e1 " + ILLEGAL}
        << QStringList{unresolved(ILLEGAL)} << null << ILLEGAL;
    // A thrown value that is no exception carries no readable text, so it becomes an Error with a
    // fixed message.
    QTest::newRow("non-exception throw") << true << a << none << QStringList{"int|-"} << QStringList{"s0 " + qa}
                                         << QStringList{unresolved(UNKNOWN)} << null << UNKNOWN;
    // A std::exception is wrapped under the name "Error", but a thrown DeferError goes on with its
    // own name and message.
    QTest::newRow("thrown error object kept as thrown")
        << true << a << none << QStringList{"deferr|-", "-|arg"} << QStringList{"s0 " + qa, "e1 " + TIMEOUT}
        << QStringList{unresolved(TIMEOUT)} << null << TIMEOUT;
    // Returning an error object has the same effect as throwing one: e1 runs, not s1, and the
    // success value is cleared.
    QTest::newRow("returned error object takes the error path")
        << true << a << none << QStringList{"err|-", "arg|arg"} << QStringList{"s0 " + qa, "e1 " + MADE}
        << QStringList{unresolved(MADE)} << null << MADE;

    // Error path.
    QTest::newRow("pair without error function passes the error")
        << true << none << e << QStringList{"arg|-", "-|-", "-|none"} << QStringList{"e2 " + qe} << QStringList{}
        << null << null;
    // Both functions return the error, so it is passed on twice but logged once, after the last
    // pair and not after each.
    QTest::newRow("error returned again is logged at the end")
        << true << none << e << QStringList{"-|arg", "-|arg"} << QStringList{"e0 " + qe, "e1 " + qe}
        << QStringList{unresolved(qe)} << null << qe;
    // The error is cleared but no success value takes its place, so s1 does not run either.
    QTest::newRow("error function returning nothing handles the error")
        << true << none << e << QStringList{"-|none", "arg|arg"} << QStringList{"e0 " + qe} << QStringList{}
        << null << null;
    // A plain value replaces the error without ending it: e1 receives "x", and "x" is what gets
    // logged. To return to the success path, an error function can hand over a deferred object, as
    // hand_over_data shows.
    QTest::newRow("plain value from an error function stays an error")
        << true << none << e << QStringList{"-|val:x", "arg|arg"} << QStringList{"e0 " + qe, "e1 \"x\""}
        << QStringList{unresolved("\"x\"")} << null << "\"x\"";
    QTest::newRow("error function that throws")
        << true << none << e << QStringList{"-|throw", "-|arg"} << QStringList{"e0 " + qe, "e1 " + BOOM}
        << QStringList{unresolved(BOOM)} << null << BOOM;
    // An error that arrives before any pair is kept silently, giving the caller time to attach a
    // handler. pipeline() checks that the log is still empty before it adds the pair.
    QTest::newRow("error with empty queue waits for the first when")
        << false << none << e << QStringList{"-|none"} << QStringList{"e0 " + qe} << QStringList{} << null
        << null;
    QTest::newRow("error with empty queue is logged once, at the end")
        << false << none << e << QStringList{"-|arg"} << QStringList{"e0 " + qe} << QStringList{unresolved(qe)}
        << null << qe;
    // Success goes first and uses up the pair, so e0 never sees the error. With the queue empty
    // the error is still pending and is logged, and both values stay stored.
    QTest::newRow("both values: success runs, then the error is logged")
        << true << a << e << QStringList{"arg|arg"} << QStringList{"s0 " + qa} << QStringList{unresolved(qe)} << qa
        << qe;

    // Absent values run nothing.
    const QStringList pair{"arg|arg"};
    // An absent value is still stored as given, here false, although neither function of the pair
    // runs.
    QTest::newRow("false") << true << QVariant(false) << none << pair << QStringList{} << QStringList{}
                           << "false" << null;
    QTest::newRow("zero") << true << QVariant(0) << none << pair << QStringList{} << QStringList{} << "0" << null;
    QTest::newRow("empty text") << true << QVariant(QStringLiteral("")) << none << pair << QStringList{}
                                << QStringList{} << "\"\"" << null;
    // JSON has no NaN, so the stored value prints as null.
    QTest::newRow("NaN") << true << QVariant(std::numeric_limits<double>::quiet_NaN()) << none << pair
                         << QStringList{} << QStringList{} << null << null;
    QTest::newRow("null record") << true << QVariant::fromValue(defer_test::RecordPtr()) << none << pair
                                 << QStringList{} << QStringList{} << null << null;
    QTest::newRow("both absent") << true << none << none << pair << QStringList{} << QStringList{} << null << null;
    QTest::newRow("both absent, pair added later")
        << false << none << none << pair << QStringList{} << QStringList{} << null << null;
}

void TestDeferredObject::pipeline() {
    QFETCH(bool, attach_first);
    QFETCH(QVariant, success);
    QFETCH(QVariant, error);
    QFETCH(QStringList, pairs);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, log);
    QFETCH(QString, stored_success);
    QFETCH(QString, stored_error);

    const auto d = std::make_shared<DeferredObject>();
    if (attach_first) {
        attach(*d, pairs);
        // Attaching alone must run nothing; only resolve sets the queue moving.
        QVERIFY(_trace.isEmpty());
        d->resolve(success, error);
    } else {
        d->resolve(success, error);
        QVERIFY(_trace.isEmpty());
        QVERIFY(_log.isEmpty());
        attach(*d, pairs);
    }

    QCOMPARE(_trace, trace);
    QCOMPARE(_log, log);
    // Holds for the rows with both values absent too: firing means that resolve was called, not
    // that there was something to deliver.
    QVERIFY(d->fired());
    QCOMPARE(kit::json_text(d->success_value()), stored_success);
    QCOMPARE(kit::json_text(d->error_value()), stored_error);
}

void TestDeferredObject::hand_over_data() {
    QTest::addColumn<bool>("via_error");
    QTest::addColumn<bool>("other_first");
    QTest::addColumn<QVariant>("other_success");
    QTest::addColumn<QVariant>("other_error");
    // The trace right after the first object is resolved, while the second may still be pending;
    // the next column holds the trace once both are resolved.
    QTest::addColumn<QStringList>("early");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QStringList>("log");

    const QVariant none;
    const QVariant x = QStringLiteral("x");
    const QString qx = quoted(QStringLiteral("x"));
    const QString qa = quoted(QStringLiteral("a"));
    const QString qe = quoted(QStringLiteral("e"));
    const QStringList pending_success{"a:s0 " + qa};
    const QStringList pending_error{"a:e0 " + qe};

    // The callback a:s0 returns the other object, and the pairs left on the first one move behind
    // those already waiting there. When "x" arrives, d:s0 runs first, then a:s1 and a:s2.
    QTest::newRow("unfired, resolved later") << false << false << x << none << pending_success
                                             << QStringList{"a:s0 " + qa, "d:s0 " + qx, "a:s1 " + qx, "a:s2 " + qx}
                                             << QStringList{};
    // The other object ran its own pair when it was resolved, before the first object started. The
    // moved pairs therefore run inside the call that resolves the first one, and both traces are
    // the same.
    QTest::newRow("already fired runs at once")
        << false << true << x << none << QStringList{"d:s0 " + qx, "a:s0 " + qa, "a:s1 " + qx, "a:s2 " + qx}
        << QStringList{"d:s0 " + qx, "a:s0 " + qa, "a:s1 " + qx, "a:s2 " + qx} << QStringList{};
    // The last moved pair has no error function, so "late" passes it and reaches the end
    // unhandled. It is logged once, by the object the pairs were moved to.
    QTest::newRow("fails: moved pairs get its error")
        << false << false << none << QVariant(QStringLiteral("late")) << pending_success
        << QStringList{"a:s0 " + qa, "d:e0 \"late\"", "a:e1 \"late\""} << QStringList{unresolved("\"late\"")};
    QTest::newRow("from the error path back to success")
        << true << false << x << none << pending_error
        << QStringList{"a:e0 " + qe, "d:s0 " + qx, "a:s1 " + qx, "a:s2 " + qx} << QStringList{};
    QTest::newRow("from the error path to a fired one")
        << true << true << x << none << QStringList{"d:s0 " + qx, "a:e0 " + qe, "a:s1 " + qx, "a:s2 " + qx}
        << QStringList{"d:s0 " + qx, "a:e0 " + qe, "a:s1 " + qx, "a:s2 " + qx} << QStringList{};
}

void TestDeferredObject::hand_over() {
    QFETCH(bool, via_error);
    QFETCH(bool, other_first);
    QFETCH(QVariant, other_success);
    QFETCH(QVariant, other_error);
    QFETCH(QStringList, early);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, log);

    const auto a = std::make_shared<DeferredObject>();
    _other = std::make_shared<DeferredObject>();
    attach(*_other, {"arg|arg"}, QStringLiteral("d:"));
    // The first pair hands over on the chosen path, the second listens on both sides and the third
    // on success only. That tells a success, which reaches a:s2, from an error, which stops at
    // a:e1.
    attach(*a, {via_error ? "-|defer" : "defer|-", "arg|arg", "arg|-"}, QStringLiteral("a:"));

    if (other_first)
        _other->resolve(other_success, other_error);
    a->resolve(via_error ? QVariant() : QVariant(QStringLiteral("a")),
               via_error ? QVariant(QStringLiteral("e")) : QVariant());
    QCOMPARE(_trace, early);
    // Waiting for another object is no failure, so nothing may be logged while it is pending.
    QVERIFY(_log.isEmpty());
    // The object handed over stays stored on the path that returned it.
    QCOMPARE(DeferredObject::from_variant(via_error ? a->error_value() : a->success_value()), _other);

    // Only the other object is resolved here; the moved pairs follow from that, with no second
    // call on the first object.
    if (!other_first)
        _other->resolve(other_success, other_error);
    QCOMPARE(_trace, trace);
    QCOMPARE(_log, log);
}

void TestDeferredObject::own_object_as_result_data() {
    QTest::addColumn<bool>("returned");
    QTest::newRow("returned by a callback") << true;
    QTest::newRow("given to resolve") << false;
}

// Handing the pipeline to itself would run forever; it becomes an error.
void TestDeferredObject::own_object_as_result() {
    QFETCH(bool, returned);
    _other = std::make_shared<DeferredObject>();
    // The object is its own "defer" target. In the second case the first pair is left empty,
    // because resolve already receives the object as its value; the resulting error then passes
    // that pair and reaches e1.
    attach(*_other, {returned ? "defer|-" : "-|-", "-|arg"});
    _other->resolve(returned ? QVariant(QStringLiteral("a")) : DeferredObject::to_variant(_other), {});

    const QStringList first = returned ? QStringList{"s0 " + quoted(QStringLiteral("a"))} : QStringList{};
    QCOMPARE(_trace, first + QStringList{"e1 " + SELF});
    QCOMPARE(_log, QStringList{unresolved(SELF)});
    // Keeping itself as the stored value would make the object own itself, and it would never be
    // freed.
    QVERIFY(!kit::is_present(_other->success_value()));
}

void TestDeferredObject::second_resolve_runs_the_queue() {
    const auto d = std::make_shared<DeferredObject>();
    attach(*d, {"none|-"});
    d->resolve(QStringLiteral("a"), {});
    // The first pair returned nothing, so no value is left to deliver and this pair waits in the
    // queue.
    d->when(step("arg", QStringLiteral("s1")));
    QCOMPARE(_trace, QStringList{"s0 \"a\""});

    // An object may be resolved again: the new value feeds the waiting pair. Pairs that have run
    // are gone from the queue, so s0 does not run twice.
    d->resolve(QStringLiteral("b"), {});
    QCOMPARE(_trace, (QStringList{"s0 \"a\"", "s1 \"b\""}));
    QCOMPARE(kit::json_text(d->success_value()), QStringLiteral("\"b\""));
}

// A pair added from inside a running callback joins the queue behind the
// pairs already there and is fed by the pipeline, not by stale values.
void TestDeferredObject::when_from_inside_a_callback_keeps_order() {
    const auto d = std::make_shared<DeferredObject>();
    d->when([&](const QVariant& value) {
        _trace << "s0 " + kit::json_text(value);
        d->when(step("arg", QStringLiteral("s2")));
        return QVariant(QStringLiteral("b"));
    });
    d->when(step("val:c", QStringLiteral("s1")));
    d->resolve(QStringLiteral("a"), {});
    // Had the inner pair run as soon as it was added, it would have come second and received "a".
    // It comes last and gets "c", the result of s1.
    QCOMPARE(_trace, (QStringList{"s0 \"a\"", "s1 \"b\"", "s2 \"c\""}));
}

void TestDeferredObject::survives_release_by_its_callback() {
    auto owner = std::make_shared<DeferredObject>();
    const std::weak_ptr<DeferredObject> watch = owner;
    // The raw pointer makes the call below possible without adding an owner. After that call
    // returns the object is gone, so it must not be used again.
    DeferredObject* d = owner.get();
    d->when([&](const QVariant& value) {
        // Drops the last outside reference in the middle of a run. The pipeline has to keep its
        // object alive until the queue is done, or the step to s1 would touch freed memory.
        owner.reset();
        return value;
    });
    d->when(step("arg", QStringLiteral("s1")));
    d->resolve(QStringLiteral("a"), {});
    QCOMPARE(_trace, QStringList{"s1 \"a\""});
    // The hold must end with the run: if the pipeline kept its reference any longer, the object
    // would leak.
    QVERIFY(watch.expired());
}

void TestDeferredObject::works_without_a_shared_owner() {
    // No shared_ptr owns this object, so the hold that protects a running pipeline must be
    // optional. Errors and the log have to work just as they do for a shared object.
    DeferredObject d;
    QVERIFY(!d.fired());
    attach(d, {"throw|-", "-|arg"});
    // Adding pairs does not count as firing; only resolve does.
    QVERIFY(!d.fired());
    d.resolve(QStringLiteral("a"), {});
    QVERIFY(d.fired());
    QCOMPARE(_trace, (QStringList{"s0 \"a\"", "e1 " + BOOM}));
    QCOMPARE(_log, QStringList{unresolved(BOOM)});
    QCOMPARE(d.toString(), QStringLiteral("[object DeferredObject]"));
}

void TestDeferredObject::subclass_names_itself_in_the_log() {
    const auto request = std::make_shared<defer_test::Request>();
    request->resolve({}, QStringLiteral("e"));
    // An error that meets an empty queue is not logged yet. This pair without functions lets it
    // pass to the end, which triggers the message.
    request->when({});
    QCOMPARE(_log, QStringList{QStringLiteral("[object Request] | unresolved error | \"e\"")});
}

QTEST_GUILESS_MAIN(TestDeferredObject)
#include "tst_deferred_object.moc"
