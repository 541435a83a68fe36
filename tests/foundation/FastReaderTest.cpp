#include "foundation/json/FastReader.h"
#include "foundation/json/CompactWriter.h"

#include "FastReaderAgreement.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace orvane;
using namespace orvane::json;

namespace {

struct FastLine {
    QString sku;
    qint64 quantity = 0;

    bool operator==(const FastLine&) const = default;
    static Decoded<FastLine> decode(const QJsonValue& v);
    static bool decodeFast(FastValue& v, FastLine& out);
    QJsonObject encode() const;
};

const auto kFastLineFields = fields<FastLine>(required("sku", &FastLine::sku),
                                              required("quantity", &FastLine::quantity));

Decoded<FastLine> FastLine::decode(const QJsonValue& v)
{
    return kFastLineFields.decode(v);
}
bool FastLine::decodeFast(FastValue& v, FastLine& out)
{
    return readFast(kFastLineFields, v, out);
}
QJsonObject FastLine::encode() const
{
    return kFastLineFields.encode(*this);
}

// Every kind of entry and every decoder: scalars, nested records with and without a fast hook, maps, Qt values.
struct Contact {
    QString id;
    std::optional<qint64> age;
    double score = 0;
    int rank = 7;
    std::optional<QStringList> tags;
    bool active = false;
    std::optional<QString> note;
    QList<FastLine> lines;
    std::optional<QJsonObject> extra;
    std::optional<QMap<QString, QString>> labels;

    bool operator==(const Contact&) const = default;
    static Decoded<Contact> decode(const QJsonValue& v);
    static bool decodeFast(FastValue& v, Contact& out);
};

const auto kContactFields = fields<Contact>(required("id", &Contact::id), optional("age", &Contact::age),
                                            required("score", &Contact::score), defaulted("rank", &Contact::rank),
                                            optional("tags", &Contact::tags), required("active", &Contact::active),
                                            required("note", &Contact::note), required("lines", &Contact::lines),
                                            optional("extra", &Contact::extra), optional("labels", &Contact::labels));

Decoded<Contact> Contact::decode(const QJsonValue& v)
{
    return kContactFields.decode(v);
}
bool Contact::decodeFast(FastValue& v, Contact& out)
{
    return readFast(kContactFields, v, out);
}

const QByteArray kValidContact =
    R"({"id":"c-1","age":41,"score":0.25,"rank":3,"tags":["a","b"],"active":true,)"
    R"("note":"hi é","lines":[{"sku":"s","quantity":2},{"sku":"t","quantity":-9007199254740993}],)"
    R"("extra":{"k":[1,2]},"labels":{"x":"y"}})";

} // namespace

TEST(FastReader, AgreesWithTheObjectReaderOnEveryKindOfDocument)
{
    test::expectReadersAgreeOnCases<Contact>(
        kValidContact,
        {
            {"valid", "", "", true},
            // Type mismatches.
            {"string for a number", R"("score":0.25)", R"("score":"0.25")", false},
            {"number for a string", R"("id":"c-1")", R"("id":7)", false},
            {"bool for a string", R"("note":"hi é")", R"("note":false)", false},
            {"object for an array", R"("tags":["a","b"])", R"("tags":{})", false},
            {"array for an object", R"("extra":{"k":[1,2]})", R"("extra":[])", false},
            {"number in a list of strings", R"(["a","b"])", R"(["a",2])", false},
            {"string for a bool", R"("active":true)", R"("active":"true")", false},
            {"wrong value in a map", R"({"x":"y"})", R"({"x":1})", false},
            // Missing keys and nulls.
            {"missing required key", R"("active":true,)", "", false},
            {"missing required nullable key", R"("note":"hi é",)", "", false},
            {"missing key in a nested record", R"({"sku":"t",)", "{", false},
            {"null for optional", R"("age":41)", R"("age":null)", true},
            {"null for defaulted", R"("rank":3)", R"("rank":null)", true},
            {"null for required nullable", R"("note":"hi é")", R"("note":null)", true},
            {"null for required", R"("id":"c-1")", R"("id":null)", false},
            {"null in a list", R"(["a","b"])", R"(["a",null])", false},
            // Numbers.
            {"largest 64-bit integer", R"("age":41)", R"("age":9223372036854775807)", true},
            {"integer beyond 64 bits", R"("age":41)", R"("age":9223372036854775808)", false},
            {"integral fraction for an integer", R"("age":41)", R"("age":41.0)", true},
            {"exponent for an integer", R"("age":41)", R"("age":4e1)", true},
            {"negative zero fraction for an integer", R"("age":41)", R"("age":-0.0)", true},
            {"integral fraction beyond 64 bits", R"("age":41)", R"("age":9223372036854775808.0)", false},
            {"fraction for an integer", R"("age":41)", R"("age":41.5)", false},
            {"beyond 32 bits for an int", R"("rank":3)", R"("rank":2147483648)", false},
            {"integer for a double", R"("score":0.25)", R"("score":5)", true},
            {"exponent for a double", R"("score":0.25)", R"("score":-1.5e-7)", true},
            {"huge integer for a double", R"("score":0.25)", R"("score":123456789012345678901234)", true},
            {"leading zero", R"("score":0.25)", R"("score":01)", false},
            // Strings.
            {"escapes", R"("hi é")", R"("hi \n\t\"\\\/ \u00e9 \u0000")", true},
            {"surrogate pair", R"("hi é")", R"("\ud83d\ude00")", true},
            {"lone high surrogate", R"("hi é")", R"("hi \ud800")", true},
            {"lone low surrogate", R"("hi é")", R"("hi \udc00 there")", true},
            {"cut emoji before a whole one", R"("hi é")", R"("\ud83d\ud83d\ude00 \uDBFF")", true},
            {"lone surrogate and a bad escape", R"("hi é")", R"("\ud83d\x")", false},
            {"invalid UTF-8", "hi \xc3\xa9", "hi \xff", false},
            {"overlong UTF-8", "hi \xc3\xa9", "hi \xc0\xaf", false},
            {"raw control character", "hi \xc3\xa9", "hi \t", false},
            {"empty string", R"("hi é")", R"("")", true},
            {"escape at the end", R"("hi é")", R"("hi é\\")", true},
            {"escaped quote only", R"("hi é")", R"("\"")", true},
            // Keys.
            {"duplicate key, same value", R"("id":"c-1")", R"("id":"c-1","id":"c-1")", true},
            {"duplicate key, other value", R"("id":"c-1")", R"("id":"c-0","id":"c-1")", true},
            {"duplicate key, bad value first", R"("id":"c-1")", R"("id":0,"id":"c-1")", false},
            {"duplicate key, bad value last", R"("id":"c-1")", R"("id":"c-1","id":0)", false},
            {"duplicate key, null last", R"("id":"c-1")", R"("id":"c-1","id":null)", false},
            {"duplicate key, no JSON first", R"("id":"c-1")", R"("id":"\x","id":"c-1")", false},
            {"duplicate key in a nested record", R"({"sku":"s","quantity":2})", R"({"sku":"s","quantity":2,"sku":"u"})",
             true},
            {"duplicate list of records, the last whole", R"("lines":[)",
             R"("lines":[{"sku":"x","quantity":1},{"sku":"y","quantity":5}],"lines":[)", true},
            {"duplicate list, the last whole", R"("tags":["a","b"])", R"("tags":["c"],"tags":["a","b"])", true},
            {"escaped key", R"("score")", R"("sc\u006fre")", true},
            {"escaped quote in an unknown key", R"("rank":3,)", R"("rank":3,"r\"ank":[],)", true},
            {"empty key", R"("rank":3,)", R"("rank":3,"":"",)", true},
            {"unknown keys of every kind", R"("rank":3,)",
             R"("rank":3,"zz":{"a":[1,2.5,"s",null,true,{"b":false}]},"aa":-0,)", true},
            {"malformed unknown value", R"("rank":3,)", R"("rank":3,"zz":[1 2],)", false},
            {"bad literal in an unknown value", R"("rank":3,)", R"("rank":3,"zz":[nul],)", false},
            {"lone surrogate in an unknown value", R"("rank":3,)", R"("rank":3,"zz":"\udc00",)", true},
            {"lone surrogate in an unknown key", R"("rank":3,)", R"("rank":3,"\ud800":1,)", true},
            {"bad escape in an unknown key", R"("rank":3,)", R"("rank":3,"\ud800\q":1,)", false},
            // The document.
            {"white space around", R"({"id")", " \n\t{ \"id\" ", true},
            {"trailing garbage", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"}} x)", false},
            {"second document", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"}} {})", false},
            {"truncated", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"})", false},
            {"missing comma", R"("rank":3,)", R"("rank":3 )", false},
            {"trailing comma", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"},})", false},
        });
}

TEST(FastReader, ReadsListsAndRefusesScalarsAtTheTop)
{
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + kValidContact + "]", true);
    test::expectReadersAgree<QList<Contact>>("[]", true);
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + ",7]", false);
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + kValidContact + "," + kValidContact + ",]",
                                             false);
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + kValidContact + "", false);
    test::expectReadersAgree<QList<Contact>>("7", false);
    test::expectReadersAgree<QList<Contact>>("", false);
    test::expectReadersAgree<Contact>("[]", false);
    test::expectReadersAgree<std::vector<FastLine>>(R"([{"sku":"a","quantity":1}])", true);
    test::expectReadersAgree<QList<qint64>>("[1,-2,9007199254740993]", true);
}

// The reader looks for each key where the last record had it; records that change their order, spell a key
// with an escape, or carry keys that begin or extend a table's key read as the object reader reads them.
TEST(FastReader, ReadsRecordsWhoseKeysComeInAnyOrder)
{
    const QByteArray reversed =
        R"({"labels":{"x":"y"},"extra":{"k":[1,2]},"lines":[{"quantity":2,"sku":"s"},{"sku":"t","quantity":1}],)"
        R"("note":"hi","active":true,"tags":["a"],"rank":3,"score":0.25,"age":41,"id":"c-2"})";
    QByteArray escaped = kValidContact;
    escaped.replace(R"("score")", R"("score")").replace(R"("rank")", R"("rank")");
    QByteArray nearKeys = kValidContact;
    nearKeys.replace(R"("score":0.25,)", R"("sco":1,"scores":2,"score":0.25,"scor":3,)");
    const QByteArray list = "[" + kValidContact + "," + reversed + "," + kValidContact + "," + escaped + "," + nearKeys
                            + "," + reversed + "]";
    test::expectReadersAgree<QList<Contact>>(list, true);

    // A key given twice in the second record: the key order the first taught is no help there.
    QByteArray twice = kValidContact;
    twice.replace(R"("rank":3,)", R"("rank":3,"rank":4,)");
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + twice + "," + reversed + "]", true);
}

// Short texts seen again are shared: far more distinct texts than the reader keeps at once, each met several
// times, read back as written.
TEST(FastReader, ReadsManyRepeatedShortTextsAsWritten)
{
    QByteArray list = "[";
    for (int i = 0; i < 6000; ++i) {
        const QByteArray sku = i % 5 == 0   ? QByteArray()
                               : i % 7 == 0 ? "a longer text than any kept one, " + QByteArray::number(i)
                                            : "s" + QByteArray::number(i % 1500);
        list += (i ? ",{\"sku\":\"" : "{\"sku\":\"") + sku + "\",\"quantity\":" + QByteArray::number(i) + "}";
    }
    list += "]";
    test::expectReadersAgree<QList<FastLine>>(list, true);
}

// A visitor may read another document while its own is being read, and giving back the thread's buffers then
// leaves the document being read alone; after it, the next document reads as before.
TEST(FastReader, ReadsADocumentInsideAnother)
{
    const QByteArray inner = R"([{"sku":"in","quantity":1}])";
    std::optional<QList<FastLine>> innerRead;
    QList<FastLine> outer;
    auto visit = [&](FastValue& top) {
        auto element = [&](FastValue& e) {
            innerRead = readFastBytes<QList<FastLine>>(inner);
            releaseFastReaderBuffers();
            return FastDecoder<FastLine>::read(e, outer.emplace_back());
        };
        return top.forEachElement(element);
    };
    ASSERT_TRUE(readFastDocument(R"([{"sku":"out","quantity":2},{"sku":"out","quantity":3}])", visit));
    ASSERT_TRUE(innerRead.has_value());
    EXPECT_EQ(*innerRead, (QList<FastLine>{{"in", 1}}));
    EXPECT_EQ(outer, (QList<FastLine>{{"out", 2}, {"out", 3}}));

    releaseFastReaderBuffers();
    EXPECT_EQ(readFastBytes<QList<FastLine>>(inner), (QList<FastLine>{{"in", 1}}));
}

// Each thread reads with a parser of its own, and readers of records in different key orders at once still read
// every record right.
TEST(FastReader, ThreadsReadDocumentsOfOtherKeyOrdersAtOnce)
{
    QByteArray inOrder = "[";
    QByteArray reversed = "[";
    for (int i = 0; i < 200; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray comma = i ? "," : "";
        inOrder += comma + R"({"quantity":)" + n + R"(,"sku":"s)" + n + R"("})";
        reversed += comma + R"({"sku":"s)" + n + R"(","quantity":)" + n + "}";
    }
    inOrder += "]";
    reversed += "]";
    const auto expected = decodeBytes<QList<FastLine>>(inOrder);
    ASSERT_TRUE(expected.has_value());
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const auto read = readFastBytes<QList<FastLine>>((t + round) % 2 ? inOrder : reversed);
                if (!read || *read != *expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

TEST(FastReader, ReadsADeviceIntoBytesWithRoomAfterThem)
{
    for (const qsizetype size : {0, 1, 100'000}) {
        SCOPED_TRACE(size);
        QByteArray content(size, 'x');
        QBuffer device(&content);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        device.seek(size / 2);
        const QByteArray read = readAllForFastReader(device);
        EXPECT_EQ(read, content.mid(size / 2));
        EXPECT_GE(read.capacity() - read.size(), kFastReaderPadding);
    }
}

TEST(CompactWriter, WritesTheBytesOfTheObjectWriter)
{
    auto contact = [](QString note, double score, std::optional<qint64> age) {
        Contact c;
        c.id = QStringLiteral("c-1");
        c.note = std::move(note);
        c.score = score;
        c.age = age;
        c.tags = QStringList{QStringLiteral("a"), QString()};
        c.lines = {{QStringLiteral("s"), std::numeric_limits<qint64>::min()}, {QStringLiteral("t"), 9007199254740993}};
        c.extra = QJsonObject{{"k", QJsonArray{1, 2.5, "x", QJsonValue::Null}}};
        c.labels = QMap<QString, QString>{{QStringLiteral("é"), QStringLiteral("y")}, {QStringLiteral("a"), {}}};
        return c;
    };
    const QString every = QStringLiteral("q\" b\\ / \b\f\n\r\t \x01\x1f\x7f é € ") + QChar(0xd83d) + QChar(0xde00)
                          + QStringLiteral(" lone ") + QChar(0xd800) + QStringLiteral("x") + QChar(0xdc00);
    const QList<Contact> records = {
        contact(every, 0.1, 41),
        contact(QString(), 1e20, std::nullopt),
        contact(QStringLiteral("n"), -0.0, std::numeric_limits<qint64>::max()),
        contact(QStringLiteral("n"), 5.0, 0),
        contact(QStringLiteral("n"), -1.5e-7, -1),
        contact(QStringLiteral("n"), std::nan(""), -1),
        Contact{},
    };
    QJsonArray array;
    for (const Contact& c : records)
        array.append(kContactFields.encode(c));
    QByteArray written;
    CompactWriter w(written);
    w.beginArray();
    for (const Contact& c : records)
        writeCompact(kContactFields, w, c);
    w.endArray();
    EXPECT_EQ(written, compactBytes(array));
}
