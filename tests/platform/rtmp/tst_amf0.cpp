// AMF0: round trips, exact encodings, malformed input, and a cross-check with
// librtmp's independent implementation in both directions.
#include "platform/rtmp/Amf0Reader.h"
#include "platform/rtmp/Amf0Value.h"
#include "platform/rtmp/Amf0Writer.h"

#include <QTest>
#include <cmath>
#include <cstring>
#include <librtmp/amf.h>
#include <limits>
#include <thread>

using platform::rtmp::Amf0Limits;
using platform::rtmp::Amf0Member;
using platform::rtmp::Amf0Reader;
using platform::rtmp::Amf0Type;
using platform::rtmp::Amf0Value;
using platform::rtmp::Amf0Writer;

// Lets an Amf0Value travel through QVariant, which the test tables need for addColumn and QFETCH.
Q_DECLARE_METATYPE(Amf0Value)

namespace QTest {
// QCOMPARE prints both sides through this when they differ. Qt Test frees the result with
// delete[], hence qstrdup, and the cut at 300 characters keeps a 70000-character text from
// flooding the log.
template <> char* toString(const Amf0Value& v) {
    return qstrdup(v.to_debug_string().left(300).toUtf8().constData());
}
} // namespace QTest

namespace {

Amf0Value obj(std::vector<Amf0Member> members) {
    return Amf0Value::object(std::move(members));
}

// The depth counts objects and leaves out the number at the bottom: 1 gives {leaf:1} and 3 gives
// {inner:{inner:{leaf:1}}}. A depth below 1 still gives one object.
Amf0Value nested_objects(int depth) {
    Amf0Value v = obj({{"leaf", 1}});
    for (int i = 1; i < depth; ++i)
        v = obj({{"inner", v}});
    return v;
}

// librtmp's decoded tree as our value.
Amf0Value from_librtmp(const AMFObjectProperty& p);
// Calls from_librtmp for each value, which calls back here for objects inside objects. librtmp's
// names point into the decoded buffer and have no terminating zero, so the length must be used,
// and that buffer must still be alive.
std::vector<Amf0Member> members_from_librtmp(const AMFObject& o) {
    std::vector<Amf0Member> out;
    for (int i = 0; i < o.o_num; ++i)
        out.push_back({std::string(o.o_props[i].p_name.av_val, o.o_props[i].p_name.av_len),
                       from_librtmp(o.o_props[i])});
    return out;
}
Amf0Value from_librtmp(const AMFObjectProperty& p) {
    switch (p.p_type) {
    case AMF_NUMBER:
        return Amf0Value(p.p_vu.p_number);
    case AMF_BOOLEAN:
        // librtmp has no separate boolean field and keeps the flag as 0 or 1 in the number.
        return Amf0Value(p.p_vu.p_number != 0);
    case AMF_STRING:
    case AMF_LONG_STRING:
        return Amf0Value::string_utf8(std::string(p.p_vu.p_aval.av_val, p.p_vu.p_aval.av_len));
    case AMF_NULL:
        return Amf0Value::null();
    case AMF_UNDEFINED:
        return Amf0Value();
    case AMF_OBJECT:
        return Amf0Value::object(members_from_librtmp(p.p_vu.p_object));
    case AMF_ECMA_ARRAY:
        return Amf0Value::ecma_array(members_from_librtmp(p.p_vu.p_object));
    case AMF_STRICT_ARRAY: {
        std::vector<Amf0Value> items;
        for (int i = 0; i < p.p_vu.p_object.o_num; ++i)
            items.push_back(from_librtmp(p.p_vu.p_object.o_props[i]));
        return Amf0Value::strict_array(std::move(items));
    }
    case AMF_DATE:
        return Amf0Value::date(p.p_vu.p_number, p.p_UTCoffset);
    // A type not handled above becomes a text naming its number, so the comparison fails with a
    // readable message instead of passing as some plausible value.
    default:
        return Amf0Value::string("<librtmp type " + QString::number(p.p_type) + ">");
    }
}

// What librtmp keeps of a value: it reads a long string as a string and
// undefined as null.
Amf0Value as_librtmp_keeps(const Amf0Value& v) {
    // Applied to the expected side before it is compared with a librtmp tree. It has to go down
    // through objects and both kinds of array, because a null in place of undefined can sit at any
    // depth: {a:[undefined]} becomes {a:[null]}. Other types come back as they are.
    switch (v.type()) {
    case Amf0Type::LONG_STRING:
        return Amf0Value::string_utf8(v.utf8());
    case Amf0Type::UNDEFINED:
        return Amf0Value::null();
    case Amf0Type::OBJECT:
    case Amf0Type::ECMA_ARRAY: {
        Amf0Value out = v;
        for (Amf0Member& m : out.members())
            m.value = as_librtmp_keeps(m.value);
        return out;
    }
    case Amf0Type::STRICT_ARRAY: {
        Amf0Value out = v;
        for (Amf0Value& item : out.items())
            item = as_librtmp_keeps(item);
        return out;
    }
    default:
        return v;
    }
}

// Zeroing gives the property an empty object part, with no members and a null array, which
// AMF_AddProp needs in order to start growing it. The name is borrowed, not copied, so it must
// outlive the encoding; string literals do. The const_cast is there only because librtmp's AVal
// holds a plain char pointer.
AMFObjectProperty named(const char* name) {
    AMFObjectProperty p;
    std::memset(&p, 0, sizeof p);
    p.p_name.av_val = const_cast<char*>(name);
    p.p_name.av_len = static_cast<int>(std::strlen(name));
    return p;
}
AMFObjectProperty rtmp_number(const char* name, double d) {
    AMFObjectProperty p = named(name);
    p.p_type = AMF_NUMBER;
    p.p_vu.p_number = d;
    return p;
}
AMFObjectProperty rtmp_string(const char* name, const char* s) {
    AMFObjectProperty p = named(name);
    p.p_type = AMF_STRING;
    p.p_vu.p_aval.av_val = const_cast<char*>(s);
    p.p_vu.p_aval.av_len = static_cast<int>(std::strlen(s));
    return p;
}
AMFObjectProperty rtmp_boolean(const char* name, bool b) {
    AMFObjectProperty p = named(name);
    p.p_type = AMF_BOOLEAN;
    p.p_vu.p_number = b ? 1 : 0;
    return p;
}
// AMF_AddProp copies each property struct into an array that librtmp allocates, so the local
// vector may go afterwards. The caller owns that array and must hand the object to AMF_Reset once
// it is encoded.
AMFObjectProperty rtmp_composite(const char* name, AMFDataType type, std::vector<AMFObjectProperty> props) {
    AMFObjectProperty p = named(name);
    p.p_type = type;
    for (const AMFObjectProperty& inner : props)
        AMF_AddProp(&p.p_vu.p_object, &inner);
    return p;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without the ending, which then runs once per row and takes its columns
// with QFETCH.
class TestAmf0 : public QObject {
    Q_OBJECT
private slots:
    // A reference costs three bytes on the wire but makes the reader go over the 70000-byte text
    // again: 10 references replay about 700 KB and 20 about 1.4 MB. The two rows hold the limit
    // between those amounts.
    void test_references_cannot_expand_a_message_without_bound_data() {
        QTest::addColumn<int>("references");
        QTest::addColumn<bool>("ok");
        QTest::newRow("within the replay limit") << 10 << true;
        QTest::newRow("past it") << 20 << false;
    }
    // An object with a 70 KB text, then references to it: each one reads the text again.
    void test_references_cannot_expand_a_message_without_bound() {
        QFETCH(int, references);
        QFETCH(bool, ok);
        QByteArray bytes;
        bytes += char(0x0A);  // strict array
        // The count includes the object itself, so 10 references make 11 items. AMF0 lengths are
        // big-endian, hence the shifts from the top byte down: 00 00 00 0b.
        const quint32 count = quint32(references) + 1;
        for (int shift : {24, 16, 8, 0})
            bytes += char((count >> shift) & 0xff);
        bytes += char(0x03);  // object
        // A member name is a two-byte length followed by its bytes, with no type marker in front.
        bytes += QByteArray::fromHex("0001") + 's';
        const QByteArray text(70000, 'x');
        bytes += char(0x0C);  // long string
        for (int shift : {24, 16, 8, 0})
            bytes += char((quint32(text.size()) >> shift) & 0xff);
        bytes += text;
        bytes += QByteArray::fromHex("000009");  // object end
        for (int i = 0; i < references; ++i)
            bytes += QByteArray::fromHex("070001");  // the object (reference 1, after the array)
        const platform::rtmp::Amf0ReadResult result = platform::rtmp::Amf0Reader::read_all(bytes);
        QCOMPARE(result.ok(), ok);
    }

    void test_round_trip_data() {
        QTest::addColumn<Amf0Value>("value");
        // An empty hex means that only the round trip is checked, not the exact bytes.
        QTest::addColumn<QByteArray>("hex"); // the exact encoding, where it is worth pinning
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("number") << Amf0Value(1.0) << QByteArray("003ff0000000000000");
        // Minus zero equals zero in a plain comparison, so only the pinned sign bit, the leading
        // 80, shows that it was kept.
        QTest::newRow("negative zero") << Amf0Value(-0.0) << QByteArray("008000000000000000");
        // This row passes only if comparing two Amf0Values takes NaN as equal to NaN, which plain
        // doubles do not.
        QTest::newRow("NaN") << Amf0Value(nan) << QByteArray();
        QTest::newRow("infinity") << Amf0Value(std::numeric_limits<double>::infinity()) << QByteArray();
        QTest::newRow("true") << Amf0Value(true) << QByteArray("0101");
        QTest::newRow("false") << Amf0Value(false) << QByteArray("0100");
        QTest::newRow("empty string") << Amf0Value("") << QByteArray("020000");
        QTest::newRow("string") << Amf0Value("hi") << QByteArray("0200026869");
        QTest::newRow("Cyrillic as UTF-8") << Amf0Value(QStringLiteral("Привет")) << QByteArray();
        // 65535 is the largest length that the two-byte field of a short string can hold. The test
        // with 70000 characters covers the other side of that bound.
        QTest::newRow("string of 65535 bytes") << Amf0Value(QString(65535, QLatin1Char('x'))) << QByteArray();
        QTest::newRow("long string") << Amf0Value::long_string(QStringLiteral("hi"))
                                     << QByteArray("0c000000026869");
        QTest::newRow("xml document") << Amf0Value::xml_document(QStringLiteral("<a/>")) << QByteArray();
        QTest::newRow("null") << Amf0Value::null() << QByteArray("05");
        QTest::newRow("undefined") << Amf0Value() << QByteArray("06");
        // Members must come out in the order they were put in, so b stands before a. Each is a
        // name length, the name and a marked value; the closing 000009 is an empty name followed
        // by the end marker.
        QTest::newRow("object in order") << obj({{"b", 2}, {"a", "x"}})
                                         << QByteArray("03"
                                                       "000162"
                                                       "004000000000000000"
                                                       "000161"
                                                       "02000178"
                                                       "000009");
        QTest::newRow("empty object") << obj({}) << QByteArray("03000009");
        // An empty name also opens the end of an object, so the reader must look at the byte after
        // it: 09 closes the object, and any other marker starts the value of a nameless member.
        QTest::newRow("member with an empty name") << obj({{"", 1}}) << QByteArray();
        QTest::newRow("ecma array") << Amf0Value::ecma_array({{"0", "a"}, {"len", 1}}) << QByteArray();
        QTest::newRow("strict array")
            << Amf0Value::strict_array({1, "two", Amf0Value::null(), Amf0Value::strict_array({})})
            << QByteArray("0a00000004"
                          "003ff0000000000000"
                          "0200037477"
                          "6f"
                          "05"
                          "0a00000000");
        // The zone follows the eight bytes of milliseconds as a signed 16-bit number of minutes:
        // -180 is 65536 - 180 = 65356, or ff4c.
        QTest::newRow("date with zone")
            << Amf0Value::date(1.7e12, -180) << QByteArray("0b4278bcfe56800000ff4c");
        QTest::newRow("typed object")
            << Amf0Value::typed_object(QStringLiteral("org.Point"), {{"x", 1}, {"y", 2}}) << QByteArray();
        QTest::newRow("nested to the depth allowed, 64") << nested_objects(64) << QByteArray();
        // Names and texts of up to 16 bytes are kept inside, longer ones apart.
        QTest::newRow("names and texts at the inline bound")
            << obj({{std::string(16, 'n'), std::string(16, 't')},
                    {std::string(17, 'm'), std::string(17, 'u')},
                    {"items", Amf0Value::strict_array({std::string(16, 'a'), std::string(17, 'b'), 1})}})
            << QByteArray();
        QTest::newRow("status info") << obj({{"level", "status"},
                                             {"code", "NetConnection.Connect.Success"},
                                             {"description", "Connection succeeded."},
                                             {"data", Amf0Value::ecma_array({{"version", "3,5,7,7009"}})},
                                             {"objectEncoding", 0}})
                                     << QByteArray();
    }
    void test_round_trip() {
        QFETCH(Amf0Value, value);
        QFETCH(QByteArray, hex);
        const QByteArray bytes = Amf0Writer::encode(value);
        QVERIFY(!bytes.isEmpty());
        if (!hex.isEmpty())
            QCOMPARE(bytes.toHex(), hex);
        const auto read = Amf0Reader::read_all(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.values.size(), std::size_t(1));
        QCOMPARE(read.values[0], value);
    }

    void test_string_over_65535_bytes_goes_as_long_string() {
        const QString text(70000, QLatin1Char('y'));
        // The text does not fit a 16-bit length, so the writer must change to marker 0c with a
        // four-byte length. The value then reads back as LONG_STRING, which is why type and text
        // are checked one by one.
        const QByteArray bytes = Amf0Writer::encode(Amf0Value(text));
        QCOMPARE(static_cast<unsigned char>(bytes[0]), 0x0cu);
        const auto read = Amf0Reader::read_all(bytes);
        QVERIFY(read.ok());
        QCOMPARE(read.values[0].type(), Amf0Type::LONG_STRING);
        QCOMPARE(read.values[0].text(), text);
    }

    void test_references_are_resolved_as_copies() {
        // [ {a:1}, ref 1, ecma{k:"v"}, ref 2 ]: the array itself is object 0.
        const QByteArray bytes = QByteArray::fromHex("0a00000004"
                                                     "03000161003ff0000000000000000009"
                                                     "070001"
                                                     "080000000100016b02000176000009"
                                                     "070002");
        // Numbers go to objects and arrays in the order they open: the outer array is 0, {a:1} is
        // 1 and the ECMA array is 2. The reference between the last two takes no number, or 070002
        // would not find the ECMA array.
        const auto read = Amf0Reader::read_all(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        const Amf0Value& array = read.values.at(0);
        QCOMPARE(array.size(), std::size_t(4));
        QCOMPARE(array.at(1), obj({{"a", 1}}));
        QCOMPARE(array.at(3), Amf0Value::ecma_array({{"k", "v"}}));
    }

    void test_malformed_input_is_an_error_data() {
        QTest::addColumn<QByteArray>("hex");
        // Only a part of the message is given and looked for with contains(), so the wording
        // around it is free to change.
        QTest::addColumn<QString>("error");
        QTest::newRow("truncated number") << QByteArray("003ff000") << "truncated number";
        QTest::newRow("string past the end") << QByteArray("0200056869") << "past the end";
        // A length near the top of 32 bits must be checked against the bytes left before anything
        // is allocated or added to an offset.
        QTest::newRow("long string of 4 GiB") << QByteArray("0cffffffff6869") << "past the end";
        // A value takes at least one byte, so a count of 2147483647 with a single byte left can be
        // refused before room is made for the items.
        QTest::newRow("array count past the end") << QByteArray("0a7fffffff05") << "past the end";
        QTest::newRow("object without an end")
            << QByteArray("03000161003ff0000000000000") << "without an end";
        QTest::newRow("member name past the end") << QByteArray("0300ff61") << "past the end";
        QTest::newRow("member without a value") << QByteArray("03000161") << "truncated value";
        // The 32 letters are hex digits, so they decode to 16 bytes of aa. That is exactly the
        // length 0010 announces, and the input ends right after the name.
        QTest::newRow("16-byte name without a value")
            << QByteArray("030010" + QByteArray(32, 'a')) << "truncated value";
        QTest::newRow("end marker cut short") << QByteArray("030000") << "truncated value";
        QTest::newRow("member text past the end") << QByteArray("0300016102000568690009") << "past the end";
        QTest::newRow("member number cut short") << QByteArray("03000161003ff0") << "truncated number";
        QTest::newRow("reserved movie clip") << QByteArray("04") << "unknown marker";
        QTest::newRow("reserved record set") << QByteArray("0e") << "unknown marker";
        QTest::newRow("marker beyond the table") << QByteArray("12") << "unknown marker";
        QTest::newRow("AMF3 switch") << QByteArray("1104") << "AMF3";
        QTest::newRow("object end alone") << QByteArray("09") << "object end";
        QTest::newRow("reference to nothing") << QByteArray("070000") << "unknown object";
        // The object takes number 0 as soon as it opens, so reference 0 inside it finds an object
        // that is not finished and has nothing whole to copy.
        QTest::newRow("reference to itself") << QByteArray("03000161070000000009") << "still being read";
        QTest::newRow("truncated date") << QByteArray("0b4278bcfe5680") << "truncated date";
        // None of these 70 objects is closed, so the input is cut short as well. The expected
        // message shows that depth is reported first, before the reader runs out of bytes.
        QByteArray deep;
        for (int i = 0; i < 70; ++i)
            deep += "030001"
                    "61";
        QTest::newRow("nested too deeply") << deep << "too deeply";
        // Whole and one level past the bound of 64: a bound off by one reads it.
        QByteArray one_past;
        for (int i = 0; i < 65; ++i)
            one_past += "03000161";
        // With a value inside and all 65 ends in place the bytes are otherwise well formed, so
        // nothing but the depth can refuse them.
        one_past += "003ff0000000000000";
        for (int i = 0; i < 65; ++i)
            one_past += "000009";
        QTest::newRow("nested 65 deep") << one_past << "too deeply";
        // Built in the test: each level holds its child and two references to it.
        QTest::newRow("references that expand") << QByteArray() << "too many values";
    }
    void test_malformed_input_is_an_error() {
        QFETCH(QByteArray, hex);
        QFETCH(QString, error);
        QByteArray bytes = QByteArray::fromHex(hex);
        if (hex.isEmpty()) {
            // Arrays are numbered from the outside in, so level k's child is 25 - k:
            // 3^24 values from about 200 bytes.
            bytes = QByteArray::fromHex("0a00000000");
            for (int k = 1; k <= 24; ++k) {
                QByteArray ref = QByteArray::fromHex("070000");
                // This is the low byte of the big-endian reference number. The high byte stays
                // zero because 25 - k runs only from 24 down to 1. Each turn wraps the bytes so
                // far in an array of three, adding 11 bytes and tripling the number of values.
                ref[2] = static_cast<char>(25 - k);
                bytes = QByteArray::fromHex("0a00000003") + bytes + ref + ref;
            }
        }
        const auto read = Amf0Reader::read_all(bytes);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
        // The offset may equal the size, since input that is cut short fails at its very end.
        QVERIFY(read.error_offset >= 0 && read.error_offset <= bytes.size());
        // A failed read hands over nothing, not even values that were complete before the fault.
        QVERIFY(read.values.empty());
    }

    void test_a_fault_stops_the_reader() {
        const QByteArray bytes = QByteArray::fromHex("0101"
                                                     "02ffff"
                                                     "0100");
        Amf0Reader reader(bytes);
        Amf0Value v;
        QVERIFY(reader.read(v));
        QVERIFY(!reader.read(v));
        QVERIFY(reader.failed());
        // The first value takes bytes 0 and 1, and the string's marker and length take 2 to 4. The
        // fault is therefore at 5, where 65535 bytes are announced and two are left.
        QCOMPARE(reader.offset(), 5);
        // The bytes still left, 0100, would read as false on their own. The reader must refuse
        // them anyway, because after a fault it cannot know where the next value begins.
        QVERIFY(!reader.read(v));
    }

    void test_limits_are_the_callers() {
        // Ten objects and the number inside make 11 values, 10 levels deep. The first pair of
        // limits is too small in depth alone and the second in the number of values alone, so each
        // is shown to work by itself.
        const QByteArray bytes = Amf0Writer::encode(nested_objects(10));
        QVERIFY(Amf0Reader::read_all(bytes).ok());
        QVERIFY(!Amf0Reader::read_all(bytes, Amf0Limits{5, 1000}).ok());
        QVERIFY(!Amf0Reader::read_all(bytes, Amf0Limits{64, 5}).ok());
    }

    // Freed blocks are kept per thread for reuse: values made on one thread
    // and freed on another, threads that end, and more than is kept at once.
    void test_values_freed_on_other_threads() {
        std::vector<Amf0Value> objects;
        for (int i = 0; i < 400; ++i) {
            Amf0Value o = obj({{"title", QStringLiteral("Broadcast number %1").arg(i)}, {"n", i}});
            // The number of added members runs from 0 to 49 and starts over, so the objects need
            // blocks of many sizes.
            for (int k = 0; k < i % 50; ++k)
                o.append(QStringLiteral("m%1").arg(k).toStdString(), k);
            objects.push_back(std::move(o));
        }
        const QByteArray bytes = Amf0Writer::encode_all(objects);
        std::vector<Amf0Value> made;
        std::thread maker([&] { made = Amf0Reader::read_all(bytes).values; });
        // Joining before made is used orders the two threads' access to it, and it also means the
        // values outlive the thread that allocated them.
        maker.join();
        bool same = false;
        // The outcome comes back in a bool because a failing QVERIFY in here would leave only the
        // lambda, not the test. The values moved into mine are freed when the lambda ends, on a
        // different thread from the one that made them.
        std::thread freer([&] {
            std::vector<Amf0Value> mine = std::move(made);
            same = mine == objects;
            for (int round = 0; round < 3; ++round)
                same = same && Amf0Reader::read_all(bytes).values == objects;
        });
        freer.join();
        QVERIFY(same);
        // Moving from a vector leaves it empty, so no value is left for the main thread to free.
        QVERIFY(made.empty());
        QCOMPARE(Amf0Reader::read_all(bytes).values, objects);
    }

    // Names and class names have a two-byte length and, unlike strings, no long form to fall back
    // on, so 70000 bytes cannot be written at all.
    void test_writer_refuses_what_it_cannot_encode_data() {
        QTest::addColumn<Amf0Value>("value");
        QTest::newRow("name over 65535 bytes") << obj({{std::string(70000, 'n'), 1}});
        QTest::newRow("class name over 65535 bytes")
            << Amf0Value::typed_object(QString(70000, QLatin1Char('c')), {});
        QTest::newRow("nesting deeper than readers take") << nested_objects(Amf0Writer::MAX_DEPTH + 1);
    }
    void test_writer_refuses_what_it_cannot_encode() {
        QFETCH(Amf0Value, value);
        QByteArray out("keep");
        Amf0Writer writer(out);
        QVERIFY(!writer.write(value));
        // The writer appends to the caller's buffer, so a refusal must leave it as it was, even
        // when the value that cannot be encoded lies deep inside others. Half a value would spoil
        // whatever was written before it.
        QCOMPARE(out, QByteArray("keep"));
        QVERIFY(!writer.error().isEmpty());
    }

    // Presence follows the truth rules of script languages: undefined, null, false, 0, NaN and
    // empty text count as absent. Any object, array or date is present whatever it holds, and so
    // is the text 0, because it is not empty.
    void test_present_check_data() {
        QTest::addColumn<Amf0Value>("value");
        QTest::addColumn<bool>("present");
        QTest::newRow("undefined") << Amf0Value() << false;
        QTest::newRow("null") << Amf0Value::null() << false;
        QTest::newRow("false") << Amf0Value(false) << false;
        QTest::newRow("zero") << Amf0Value(0) << false;
        QTest::newRow("NaN") << Amf0Value(std::nan("")) << false;
        QTest::newRow("empty text") << Amf0Value("") << false;
        QTest::newRow("empty long string") << Amf0Value::long_string(QString()) << false;
        QTest::newRow("true") << Amf0Value(true) << true;
        QTest::newRow("a number") << Amf0Value(-3) << true;
        QTest::newRow("the text 0") << Amf0Value("0") << true;
        QTest::newRow("empty object") << obj({}) << true;
        QTest::newRow("empty array") << Amf0Value::strict_array({}) << true;
        QTest::newRow("epoch date") << Amf0Value::date(0) << true;
    }
    void test_present_check() {
        QFETCH(Amf0Value, value);
        QFETCH(bool, present);
        QCOMPARE(platform::amf::is_present(value), present);
    }

    void test_conversions_of_number_or_text() {
        // Text is turned into a number with the spaces around it ignored, and text that is no
        // number gives NaN rather than 0 or an error.
        QCOMPARE(Amf0Value("3").to_number(), 3.0);
        QCOMPARE(Amf0Value(" 2 ").to_number(), 2.0);
        QVERIFY(std::isnan(Amf0Value("x").to_number()));
        QCOMPARE(Amf0Value(true).to_number(), 1.0);
        QCOMPARE(Amf0Value(3.0).to_text(), QStringLiteral("3"));
        QCOMPARE(Amf0Value(0.5).to_text(), QStringLiteral("0.5"));
        QCOMPARE(Amf0Value::null().to_text(), QStringLiteral("null"));
        QCOMPARE(Amf0Value::date(0).to_text(), QStringLiteral("1970-01-01T00:00:00.000Z"));
        // A peer's date beyond any calendar, or not a number, is no date.
        for (const double ms : {3.24e178, -1e16, std::nan("")}) {
            QCOMPARE(Amf0Value::date(ms).to_text(), QStringLiteral("Invalid Date"));
            QVERIFY(!Amf0Value::date(ms).to_variant().toDateTime().isValid());
        }
        QCOMPARE(obj({{"a", 1}})["a"].number_value(), 1.0);
        // A missing name, or a lookup on something that is no object, gives undefined, so chained
        // lookups need no check at each step.
        QVERIFY(obj({{"a", 1}})["missing"].is_undefined());
        QVERIFY(Amf0Value(5)["a"].is_undefined());
    }

    // Ours, read by librtmp.
    void test_librtmp_reads_our_encodings_data() {
        QTest::addColumn<Amf0Value>("value");
        QTest::newRow("number") << Amf0Value(-12.5);
        QTest::newRow("boolean") << Amf0Value(true);
        QTest::newRow("string") << Amf0Value(QStringLiteral("Привет, мир"));
        QTest::newRow("long string") << Amf0Value(QString(70000, QLatin1Char('z')));
        QTest::newRow("null") << Amf0Value::null();
        QTest::newRow("undefined") << Amf0Value();
        QTest::newRow("date") << Amf0Value::date(1.7e12, 60);
        QTest::newRow("ecma array") << Amf0Value::ecma_array(
            {{"duration", 2}, {"width", 360}, {"encoder", "x"}});
        QTest::newRow("strict array") << Amf0Value::strict_array({1, "a", obj({{"k", false}})});
        QTest::newRow("nested object")
            << obj({{"objData", obj({{"title", "T"}, {"visible", 1}, {"moderated", Amf0Value::null()}})},
                    {"onliners", 3},
                    {"list", Amf0Value::strict_array({Amf0Value::ecma_array({{"x", 1}})})}});
    }
    void test_librtmp_reads_our_encodings() {
        QFETCH(Amf0Value, value);
        QByteArray bytes = Amf0Writer::encode(value);
        AMFObject decoded;
        // FALSE tells librtmp that the values at the top have no names, so the whole message
        // becomes the first property of decoded. AMF_Decode sets up the object itself and returns
        // the bytes it used, which must be all of them.
        const int used = AMF_Decode(&decoded, bytes.data(), static_cast<int>(bytes.size()), FALSE);
        QCOMPARE(used, static_cast<int>(bytes.size()));
        QCOMPARE(decoded.o_num, 1);
        // The tree is turned into our own value and freed before the comparison, because a failing
        // QCOMPARE returns from the test at once and would skip the AMF_Reset.
        const Amf0Value theirs = from_librtmp(decoded.o_props[0]);
        AMF_Reset(&decoded);
        QCOMPARE(theirs, as_librtmp_keeps(value));
    }

    // librtmp's, read by us.
    void test_we_read_librtmp_encodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Amf0Value>("expected");
        char buf[4096];
        // The encoders return a pointer just past the last byte written. The bytes are copied out
        // at once, so each row can use the same buffer again.
        auto bytes_of = [&buf](char* end) { return QByteArray(buf, static_cast<qsizetype>(end - buf)); };

        QTest::newRow("number") << bytes_of(AMF_EncodeNumber(buf, buf + sizeof buf, 1935.5))
                                << Amf0Value(1935.5);
        QTest::newRow("boolean") << bytes_of(AMF_EncodeBoolean(buf, buf + sizeof buf, 1)) << Amf0Value(true);
        char text[] = "NetStream.Publish.Start";
        // The length leaves out the terminating zero: the array has 24 characters and the string
        // 23.
        AVal hello{text, static_cast<int>(sizeof text) - 1};
        QTest::newRow("string") << bytes_of(AMF_EncodeString(buf, buf + sizeof buf, &hello))
                                << Amf0Value("NetStream.Publish.Start");

        // librtmp writes no name for a property whose name is empty, so the bytes start directly
        // with the object marker, as a value at the top of a message must.
        AMFObjectProperty status = rtmp_composite(
            "", AMF_OBJECT,
            {rtmp_string("level", "status"), rtmp_string("code", "NetConnection.Connect.Success"),
             rtmp_number("objectEncoding", 0), rtmp_boolean("fpad", false),
             rtmp_composite("data", AMF_ECMA_ARRAY, {rtmp_string("version", "3,5,7")})});
        QTest::newRow("object with an ECMA array")
            << bytes_of(AMFProp_Encode(&status, buf, buf + sizeof buf))
            << obj({{"level", "status"},
                    {"code", "NetConnection.Connect.Success"},
                    {"objectEncoding", 0},
                    {"fpad", false},
                    {"data", Amf0Value::ecma_array({{"version", "3,5,7"}})}});
        AMF_Reset(&status.p_vu.p_object);

        // The items also have empty names, since a strict array holds bare values and a name would
        // put extra bytes before each.
        AMFObjectProperty array = rtmp_composite(
            "", AMF_STRICT_ARRAY, {rtmp_number("", 1), rtmp_string("", "two"), rtmp_boolean("", true)});
        QTest::newRow("strict array") << bytes_of(AMFProp_Encode(&array, buf, buf + sizeof buf))
                                      << Amf0Value::strict_array({1, "two", true});
        AMF_Reset(&array.p_vu.p_object);

        // librtmp drops the name of a named null, so that one is built by hand;
        // librtmp itself reads it back as a named null (checked below).
        QTest::newRow("named null, by hand") << QByteArray::fromHex("03"
                                                                    "0004766f6964"
                                                                    "05"
                                                                    "00016e"
                                                                    "003ff0000000000000"
                                                                    "000009")
                                             << obj({{"void", Amf0Value::null()}, {"n", 1}});
    }
    void test_we_read_librtmp_encodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(Amf0Value, expected);
        QVERIFY(!bytes.isEmpty());
        const auto read = Amf0Reader::read_all(bytes);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.values.size(), std::size_t(1));
        QCOMPARE(read.values[0], expected);
        // And librtmp agrees with itself on the same bytes.
        AMFObject decoded;
        QCOMPARE(AMF_Decode(&decoded, bytes.data(), static_cast<int>(bytes.size()), FALSE),
                 static_cast<int>(bytes.size()));
        // The same bytes are checked against the same expected value through both readers, so a
        // wrong expectation would show up here too.
        QCOMPARE(from_librtmp(decoded.o_props[0]), as_librtmp_keeps(expected));
        AMF_Reset(&decoded);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAmf0)
#include "tst_amf0.moc"
