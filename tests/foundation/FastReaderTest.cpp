#include "foundation/json/FastReader.h"
#include "foundation/json/CompactWriter.h"

#include "FastReaderAgreement.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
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

// Every document read as the object reader reads it as a reply body, the fast reader alone: Qt's parser takes more
// than JSON (unknown escapes, raw control characters, looser numbers, any value before a key's last) and refuses some
// of what simdjson takes (a number too small to be told from zero).
TEST(FastReader, ReadersAgreeOnEveryKindOfDocument)
{
    test::expectReadersAgreeOnCases<Contact>(
        kValidContact,
        {
            {"valid", "", ""},
            // Type mismatches.
            {"string for a number", R"("score":0.25)", R"("score":"0.25")"},
            {"number for a string", R"("id":"c-1")", R"("id":7)"},
            {"bool for a string", R"("note":"hi é")", R"("note":false)"},
            {"object for an array", R"("tags":["a","b"])", R"("tags":{})"},
            {"array for an object", R"("extra":{"k":[1,2]})", R"("extra":[])"},
            {"number in a list of strings", R"(["a","b"])", R"(["a",2])"},
            {"string for a bool", R"("active":true)", R"("active":"true")"},
            {"wrong value in a map", R"({"x":"y"})", R"({"x":1})"},
            // Missing keys and nulls.
            {"missing required key", R"("active":true,)", ""},
            {"missing required nullable key", R"("note":"hi é",)", ""},
            {"missing key in a nested record", R"({"sku":"t",)", "{"},
            {"null for optional", R"("age":41)", R"("age":null)"},
            {"null for defaulted", R"("rank":3)", R"("rank":null)"},
            {"null for required nullable", R"("note":"hi é")", R"("note":null)"},
            {"null for required", R"("id":"c-1")", R"("id":null)"},
            {"null in a list", R"(["a","b"])", R"(["a",null])"},
            // Numbers.
            {"largest 64-bit integer", R"("age":41)", R"("age":9223372036854775807)"},
            {"integer beyond 64 bits", R"("age":41)", R"("age":9223372036854775808)"},
            {"integral fraction for an integer", R"("age":41)", R"("age":41.0)"},
            {"exponent for an integer", R"("age":41)", R"("age":4e1)"},
            {"negative zero fraction for an integer", R"("age":41)", R"("age":-0.0)"},
            {"integral fraction beyond 64 bits", R"("age":41)", R"("age":9223372036854775808.0)"},
            {"fraction for an integer", R"("age":41)", R"("age":41.5)"},
            {"beyond 32 bits for an int", R"("rank":3)", R"("rank":2147483648)"},
            {"integer for a double", R"("score":0.25)", R"("score":5)"},
            {"exponent for a double", R"("score":0.25)", R"("score":-1.5e-7)"},
            {"huge integer for a double", R"("score":0.25)", R"("score":123456789012345678901234)"},
            {"point without a fraction", R"("age":41)", R"("age":41.)"},
            {"point before the exponent", R"("age":41)", R"("age":4.e1)"},
            {"exponent of many digits", R"("age":41)", R"("age":41e000000000000000000000000000)"},
            {"point first", R"("score":0.25)", R"("score":.25)"},
            {"minus and point first", R"("score":0.25)", R"("score":-.25e-1)"},
            {"point alone", R"("score":0.25)", R"("score":.)"},
            {"exponent without digits", R"("score":0.25)", R"("score":1e)"},
            {"plus sign", R"("score":0.25)", R"("score":+1)"},
            {"smallest double", R"("score":0.25)", R"("score":4.9e-324)"},
            {"rounds to zero", R"("score":0.25)", R"("score":2.4703282292062327e-324)"},
            {"too small", R"("score":0.25)", R"("score":1e-400)"},
            {"zeros too small", R"("score":0.25)", R"("score":0.0e-400)"},
            {"largest double", R"("score":0.25)", R"("score":1.7976931348623158e308)"},
            {"too large", R"("score":0.25)", R"("score":1.7976931348623159e308)"},
            {"too small in an unknown value", R"("rank":3,)", R"("rank":3,"zz":[1e-400],)"},
            {"point first in an unknown value", R"("rank":3,)", R"("rank":3,"zz":{"a":.5},)"},
            {"point first in a kept value", R"("extra":{"k":[1,2]})", R"("extra":{"k":[.5,1.]})"},
            {"leading zero", R"("score":0.25)", R"("score":01)"},
            // Strings.
            {"escapes", R"("hi é")", R"("hi \n\t\"\\\/ \u00e9 \u0000")"},
            {"surrogate pair", R"("hi é")", R"("\ud83d\ude00")"},
            {"lone high surrogate", R"("hi é")", R"("hi \ud800")"},
            {"lone low surrogate", R"("hi é")", R"("hi \udc00 there")"},
            {"cut emoji before a whole one", R"("hi é")", R"("\ud83d\ud83d\ude00 \uDBFF")"},
            {"lone surrogate and a bad escape", R"("hi é")", R"("\ud83d\x")"},
            {"invalid UTF-8", "hi \xc3\xa9", "hi \xff"},
            {"overlong UTF-8", "hi \xc3\xa9", "hi \xc0\xaf"},
            {"raw control character", "hi \xc3\xa9", "hi \t"},
            {"raw control characters", "hi \xc3\xa9", std::string("\x01\x1f\0 \x7f", 5)},
            {"raw control character in a key", R"("rank":3,)", "\"rank\":3,\"r\tk\":1,"},
            {"raw control character in a kept value", R"({"k":[1,2]})", "{\"k\":[\"a\tb\"]}"},
            {"unknown escapes", R"("hi é")", R"("\' \q \x \0 \ ")"},
            {"escaped control characters", "hi \xc3\xa9", "\\\t \\\n \\\x01"},
            {"escaped byte from 0x80 on", "hi \xc3\xa9", "\\\xc3 \\\xff"},
            {"escaped first byte of a character", "hi \xc3\xa9", "hi \\\xc3\xa9"},
            {"raw control character and invalid UTF-8", "hi \xc3\xa9", "\t \xff"},
            {"short unicode escape", R"("hi é")", R"("\u12")"},
            {"empty string", R"("hi é")", R"("")"},
            // The object reader drops a byte order mark that opens a text without escapes, and keeps it in one with any
            // and in a key.
            {"byte order mark opening a text", "hi \xc3\xa9", "\xef\xbb\xbf\xef\xbb\xbfhi"},
            {"byte order mark opening a text with an escape", "hi \xc3\xa9", "\xef\xbb\xbfhi\\n"},
            {"byte order mark opening a long text", "hi \xc3\xa9",
             "\xef\xbb\xbf"
             "a text long enough to be kept in a block, with no escape in it at all"},
            {"byte order mark opening a text with a raw control character", "hi \xc3\xa9", "\xef\xbb\xbfhi\x01"},
            {"byte order mark opening a key", R"("score")", "\"\xef\xbb\xbfscore\""},
            {"byte order mark opening a key with a raw control character", R"("score")", "\"\xef\xbb\xbfscore\x01\""},
            {"byte order mark opening a key with an escape", R"("score")", "\"\xef\xbb\xbfsc\\u006fre\""},
            {"byte order mark in an unknown text", R"("rank":3,)", "\"rank\":3,\"zz\":[\"\xef\xbb\xbf\\q\"],"},
            {"long texts", R"("hi é")",
             "\"\xef\xbb\xbf a text long enough to be kept in a block: \xc3\xa9 \xf0\x9f\x98\x80 \\\" \\u00e9\","
             "\"tags\":[\"another text long enough to be kept in a block, and the next one too\","
             "\"a third text long enough to be kept in a block, after the second one\"]"},
            {"escape at the end", R"("hi é")", R"("hi é\\")"},
            {"escaped quote only", R"("hi é")", R"("\"")"},
            // Keys.
            {"duplicate key, same value", R"("id":"c-1")", R"("id":"c-1","id":"c-1")"},
            {"duplicate key, other value", R"("id":"c-1")", R"("id":"c-0","id":"c-1")"},
            {"duplicate key, bad value first", R"("id":"c-1")", R"("id":0,"id":"c-1")"},
            {"duplicate key, bad value last", R"("id":"c-1")", R"("id":"c-1","id":0)"},
            {"duplicate key, null last", R"("id":"c-1")", R"("id":"c-1","id":null)"},
            {"duplicate key, no JSON first", R"("id":"c-1")", R"("id":[1 2],"id":"c-1")"},
            {"duplicate key, unknown escape first", R"("id":"c-1")", R"("id":"\x","id":"c-1")"},
            {"duplicate key, bad value in the middle", R"("id":"c-1")", R"("id":"c-0","id":{},"id":"c-1")"},
            {"duplicate record, bad value first", R"({"sku":"t",)", R"({"sku":"t","quantity":"x",)"},
            {"duplicate list, bad element first", R"("tags":["a","b"])", R"("tags":[1],"tags":["a","b"])"},
            {"bad values of two keys, the later in the table first", R"("id":"c-1","age":41,"score":0.25)",
             R"("score":"x","age":41,"id":7)"},
            {"bad value and a missing key", R"("active":true,)", R"("score":"x",)"},
            {"duplicate key in a nested record", R"({"sku":"s","quantity":2})",
             R"({"sku":"s","quantity":2,"sku":"u"})"},
            {"duplicate list of records, the last whole", R"("lines":[)",
             R"("lines":[{"sku":"x","quantity":1},{"sku":"y","quantity":5}],"lines":[)"},
            {"duplicate list, the last whole", R"("tags":["a","b"])", R"("tags":["c"],"tags":["a","b"])"},
            {"escaped key", R"("score")", R"("sc\u006fre")"},
            {"key with an unknown escape", R"("score")", R"("sc\ore")"},
            {"key with an unknown escape given again", R"("id":"c-1")", R"("id":"c-0","\id":"c-1")"},
            {"escaped quote in an unknown key", R"("rank":3,)", R"("rank":3,"r\"ank":[],)"},
            {"empty key", R"("rank":3,)", R"("rank":3,"":"",)"},
            {"unknown keys of every kind", R"("rank":3,)",
             R"("rank":3,"zz":{"a":[1,2.5,"s",null,true,{"b":false}]},"aa":-0,)"},
            {"malformed unknown value", R"("rank":3,)", R"("rank":3,"zz":[1 2],)"},
            {"bad literal in an unknown value", R"("rank":3,)", R"("rank":3,"zz":[nul],)"},
            {"lone surrogate in an unknown value", R"("rank":3,)", R"("rank":3,"zz":"\udc00",)"},
            {"lone surrogate in an unknown key", R"("rank":3,)", R"("rank":3,"\ud800":1,)"},
            {"bad escape in an unknown key", R"("rank":3,)", R"("rank":3,"\ud800\q":1,)"},
            // The document.
            {"white space around", R"({"id")", " \n\t{ \"id\" "},
            {"byte order mark", R"({"id")", "\xef\xbb\xbf{\"id\""},
            {"trailing garbage", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"}} x)"},
            {"second document", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"}} {})"},
            {"truncated", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"})"},
            {"missing comma", R"("rank":3,)", R"("rank":3 )"},
            {"trailing comma", R"("labels":{"x":"y"}})", R"("labels":{"x":"y"},})"},
        });
}

TEST(FastReader, ReadsListsAndRefusesScalarsAtTheTop)
{
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + kValidContact + "]");
    test::expectReadersAgree<QList<Contact>>("[]");
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + ",7]");
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + kValidContact + "," + kValidContact + ",]");
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + kValidContact + "");
    test::expectReadersAgree<QList<Contact>>("7");
    test::expectReadersAgree<QList<Contact>>("");
    test::expectReadersAgree<Contact>("[]");
    test::expectReadersAgree<std::vector<FastLine>>(R"([{"sku":"a","quantity":1}])");
    test::expectReadersAgree<QList<qint64>>("[1,-2,9007199254740993]");
}

// Arrays and objects inside each other up to the level the object reader takes of a reply body (1,023: the body is
// read inside an array) are read, in an unknown key, in a value kept as it is and in a list; one more is no JSON to it.
TEST(FastReader, ReadersAgreeOnNestingUpToTheLimit)
{
    const auto arrays = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    for (const int deepest : {1'023, 1'024}) {
        SCOPED_TRACE(deepest);
        // The contact is level 1; its members' values level 2.
        QByteArray unknown = kValidContact;
        unknown.replace(R"("rank":3,)", "\"rank\":3,\"zz\":" + arrays(deepest - 1) + ",");
        QByteArray kept = kValidContact;
        kept.replace(R"("extra":{"k":[1,2]})", "\"extra\":{\"k\":" + arrays(deepest - 2) + "}");
        QByteArray inList = kValidContact;
        inList.replace(R"("rank":3,)", "\"rank\":3,\"zz\":" + arrays(deepest - 2) + ",");
        for (const auto& [name, document] : {std::pair{"unknown key", unknown}, std::pair{"kept value", kept}}) {
            SCOPED_TRACE(name);
            test::expectReadersAgree<Contact>(document);
            EXPECT_EQ(readFastBytes<Contact>(document).has_value(), deepest == 1'023);
        }
        test::expectReadersAgree<QList<Contact>>("[" + inList + "]");
        EXPECT_EQ(readFastBytes<QList<Contact>>("[" + inList + "]").has_value(), deepest == 1'023);
    }
}

// The object reader holds an integral number as an integer: a negative zero reads as zero.
TEST(FastReader, ReadersAgreeOnTheSignOfZero)
{
    const QByteArray zeros = "[-0,-0.0,-0e5,-.0,-0.]";
    const auto fast = readFastBytes<QList<double>>(zeros);
    const auto object = test::objectRead<QList<double>>(zeros);
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(object.has_value());
    ASSERT_EQ(fast->size(), object->size());
    for (qsizetype i = 0; i < fast->size(); ++i) {
        EXPECT_EQ(std::signbit(fast->at(i)), std::signbit(object->at(i))) << i;
        EXPECT_FALSE(std::signbit(fast->at(i))) << i;
    }
}

namespace {

// What the two readers make of the list of numbers `document` where they part: one refusing what the other reads, or
// another value (bit for bit, so a sign of zero counts); none where they agree.
template <class T>
std::optional<std::string> numbersDisagree(const QByteArray& document)
{
    const auto said = [](const auto& read) -> std::string {
        if (!read)
            return "refused";
        std::string out;
        for (const T& v : *read) {
            if constexpr (std::is_floating_point_v<T>)
                out += QByteArray::number(v, 'g', 17).toStdString() + " ";
            else
                out += QByteArray::number(v).toStdString() + " ";
        }
        return out;
    };
    const std::optional<QList<T>> fast = readFastBytes<QList<T>>(document);
    const Decoded<QList<T>> object = test::objectRead<QList<T>>(document);
    const bool same = fast.has_value() == object.has_value()
                      && (!fast
                          || (fast->size() == object->size()
                              && std::memcmp(fast->constData(), object->constData(), sizeof(T) * fast->size()) == 0));
    if (same)
        return std::nullopt;
    const std::optional<QList<T>> objectRead = object ? std::optional<QList<T>>(*object) : std::nullopt;
    return "fast reader " + said(fast) + ", object reader " + said(objectRead);
}

} // namespace

// Every number read as the object reader reads it, as a double and as a 64- and a 32-bit integer, bit for bit: 1 to 40
// significant digits in every form a server may write them, the edges of doubles and of integers, a halfway point
// decided by a digit a thousand places on, the decimals after "0." that simdjson 3.0.1 reads wrong, and forms that are
// no number to either.
TEST(FastReader, ReadersAgreeOnNumbersOfEveryLength)
{
    std::vector<std::string> numbers = {
        "0.82000000000000000000", "0.99999999999999999999", "0.1234567890123456789012", "-0.259223372036854775808",
        "0.95000000000000000000e1", "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308", "9007199254740993",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "9223372036854775807.0", "-9223372036854775808.0", "0.99999999999999999999e19", "2147483648", "-2147483648.0",
        "1.00000000000000000000000001", "9007199254740993." + std::string(1'000, '0') + "1",
        "9007199254740993." + std::string(1'000, '0'), "0." + std::string(400, '0') + "1e400", "1e99999999999999999999",
        "1e-99999999999999999999", "0e99999999999999999999",
        // Forms neither reader takes for a number.
        "0x10", "Infinity", "-Infinity", "NaN", "+1", "-", "1e", ".", "01"};
    constexpr unsigned kSeed = 21'400;
    std::mt19937 random(kSeed);
    for (int i = 0; i < 30'000; ++i)
        numbers.push_back(test::randomNumber(random));
    int failures = 0;
    int read = 0;
    for (std::size_t i = 0; i < numbers.size() && failures < 10; ++i) {
        // White space after a number is the token's too.
        const QByteArray document = "[" + QByteArray::fromStdString(numbers[i]) + (i % 2 ? "]" : " \n,0]");
        for (const auto& [type, disagreement] : {std::pair("double", numbersDisagree<double>(document)),
                                                 std::pair("64-bit integer", numbersDisagree<qint64>(document)),
                                                 std::pair("32-bit integer", numbersDisagree<int>(document))}) {
            if (disagreement) {
                ++failures;
                ADD_FAILURE() << numbers[i] << " (seed " << kSeed << ", number " << i << ") as a " << type << ": "
                              << *disagreement;
            }
        }
        read += readFastBytes<QList<double>>(document).has_value();
    }
    // Most of them are numbers to both.
    EXPECT_GT(read, int(numbers.size()) / 2);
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
    test::expectReadersAgree<QList<Contact>>(list);

    // A key given twice in the second record: the key order the first taught is no help there.
    QByteArray twice = kValidContact;
    twice.replace(R"("rank":3,)", R"("rank":3,"rank":4,)");
    test::expectReadersAgree<QList<Contact>>("[" + kValidContact + "," + twice + "," + reversed + "]");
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
    test::expectReadersAgree<QList<FastLine>>(list);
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

// A large array read a slice of elements at a time gives what the whole document gives, whatever its elements hold: a
// text that ends the way an element does ("},{"), long texts (kept in shared blocks), elements larger than a slice,
// white space between elements; and it refuses what the whole document refuses.
TEST(FastReader, ReadersAgreeOnLargeArraysReadASliceAtATime)
{
    const QString longText = QStringLiteral(
        "\ufeffa text long enough to be kept in a block: é, 😀, \"quoted\", and more");
    const auto array = [&](int count, const QByteArray& separator = ",", int endingEvery = 7) {
        QByteArray out = "  [";
        for (int i = 0; i < count; ++i) {
            if (i)
                out += separator;
            FastLine line{
                i % endingEvery == 0 ? QStringLiteral("ends like an element},{") : longText + QString::number(i), i};
            out += compactBytes(line.encode());
        }
        return out + "]\n";
    };
    const auto read = [](const QByteArray& bytes) {
        QByteArray copy = bytes;
        QBuffer device(&copy);
        EXPECT_TRUE(device.open(QIODevice::ReadOnly));
        return readFastArray<FastLine>(device);
    };
    for (const QByteArray& bytes : {array(60'000, ",", 60'000), array(60'000), array(60'000, ",\n  ")}) {
        ASSERT_GT(bytes.size(), 4 * 1024 * 1024);
        const auto expected = test::objectRead<QList<FastLine>>(bytes);
        ASSERT_TRUE(expected.has_value());
        const std::optional<QList<FastLine>> sliced = read(bytes);
        ASSERT_TRUE(sliced.has_value());
        EXPECT_EQ(*sliced, *expected);
        EXPECT_EQ(readFastBytes<QList<FastLine>>(bytes), *expected);
    }
    // One element larger than a slice, among others.
    QByteArray huge = array(2'000);
    const QByteArray ending = "\"ends like an element},{\"";
    huge.replace(huge.indexOf(ending, huge.size() / 2), ending.size(), "\"" + QByteArray(5 * 1024 * 1024, 'h') + "\"");
    EXPECT_EQ(read(huge), test::objectRead<QList<FastLine>>(huge));
    // A fault near the end, far past the first slice: refused as the whole is.
    QByteArray broken = array(60'000);
    broken.replace(broken.lastIndexOf("\"quantity\":"), 11, "\"quantity\":\"x\"");
    EXPECT_FALSE(test::objectRead<QList<FastLine>>(broken).has_value());
    EXPECT_FALSE(read(broken).has_value());

    // Texts kept in a shared block are texts of their own: a change copies one out, and each ends in a null.
    std::optional<QList<FastLine>> lines = read(array(60'000));
    ASSERT_TRUE(lines.has_value());
    QString& first = (*lines)[1].sku;
    const QString second = lines->at(2).sku;
    first.append(QStringLiteral(" changed"));
    EXPECT_EQ(first, longText + QStringLiteral("1 changed"));
    EXPECT_EQ(second, longText + QStringLiteral("2"));
    EXPECT_EQ(lines->at(3).sku.utf16()[lines->at(3).sku.size()], u'\0');
}

// Records holding lists of records have "},{" between their inner records too: the array is still cut only between
// its own elements, so it reads a slice at a time, not whole, and gives what the object reader gives.
TEST(FastReader, LargeArraysOfRecordsWithListsOfRecordsReadASliceAtATime)
{
    QByteArray bytes = "[";
    for (int i = 0; i < 30'000; ++i) {
        Contact c;
        c.id = QStringLiteral("c-%1").arg(i);
        c.note = QStringLiteral("a note with a bracket ] and a brace } and an escaped quote \\\" inside");
        for (int n = 0; n < 3; ++n)
            c.lines.append({QStringLiteral("sku},{\"%1").arg(n), n});
        bytes += (i ? "," : "") + compactBytes(kContactFields.encode(c));
    }
    bytes += "]";
    ASSERT_GT(bytes.size(), 4 * 1024 * 1024);
    const auto expected = test::objectRead<QList<Contact>>(bytes);
    ASSERT_TRUE(expected.has_value());

    QBuffer device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QList<Contact> sliced;
    std::size_t expectedCount = 0;
    auto element = [&sliced](FastValue& e) { return FastDecoder<Contact>::read(e, sliced.emplace_back()); };
    auto expect = [&expectedCount](std::size_t count) {
        expectedCount = count;
        return true;
    };
    EXPECT_EQ(detail::readFastArraySlices(device, element, expect), detail::SlicedRead::read);
    EXPECT_TRUE(sliced == *expected);
    // The estimate counts the elements, not the records inside them.
    EXPECT_LT(expectedCount, std::size_t(expected->size()) * 3 / 2);

    ASSERT_TRUE(device.seek(0));
    EXPECT_TRUE(readFastArray<Contact>(device) == *expected);
}

// A body of two million tiny elements that are no records takes memory of about its own size, not room for two million
// records before the first is read: at a reply's size bound that was gigabytes, which the system may refuse.
TEST(FastReader, TinyElementsReserveNoMoreThanTheBodyCanHold)
{
    Contact record;
    record.id = QStringLiteral("c");
    QByteArray bytes = "[" + compactBytes(kContactFields.encode(record));
    for (int i = 0; i < 2'000'000; ++i)
        bytes += ",0";
    bytes += "]";
    const auto object = test::objectRead<SkippingList<Contact>>(bytes);
    ASSERT_TRUE(object.has_value());
    for (const auto& [reader, read] : {std::pair{"fast", readFastBytes<SkippingList<Contact>>(bytes)},
                                       std::pair{"object", std::optional(*object)}}) {
        SCOPED_TRACE(reader);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->items.size(), 1);
        EXPECT_EQ(read->skipped, 2'000'000);
        EXPECT_LE(std::size_t(read->items.capacity()) * sizeof(Contact), 8 * std::size_t(bytes.size()));
    }
}

// Elements that don't read are skipped and counted wherever they lie, but a list whose first thousand none reads is no
// list of these records: refused as its first element, by both readers.
TEST(FastReader, ListsOfAThousandUnreadableElementsFirstAreRefusedThere)
{
    const auto list = [](int unreadable, bool thenOne) {
        QByteArray bytes = "[";
        for (int i = 0; i < unreadable; ++i)
            bytes += R"({"id":"c","score":1},)";
        if (thenOne)
            bytes += kValidContact + ",";
        return bytes + "7]";
    };
    struct Case {
        int unreadable;
        bool thenOne;
        std::optional<qint64> skipped; // none: refused
    };
    for (const Case& c : {Case{1, true, 2}, Case{998, true, 999}, Case{999, true, 1000}, Case{1000, true, std::nullopt},
                          Case{5, false, std::nullopt}}) {
        SCOPED_TRACE(::testing::Message() << c.unreadable << (c.thenOne ? " then one" : ""));
        const QByteArray bytes = list(c.unreadable, c.thenOne);
        test::expectReadersAgree<SkippingList<Contact>>(bytes);
        const auto read = test::fastRead<SkippingList<Contact>>(bytes);
        ASSERT_EQ(read.has_value(), c.skipped.has_value());
        if (read) {
            EXPECT_EQ(read->items.size(), 1);
            EXPECT_EQ(read->skipped, *c.skipped);
        } else {
            EXPECT_EQ(read.error().description(), test::objectRead<Contact>(R"({"id":"c","score":1})")
                                                      .error()
                                                      .prefixed(QStringLiteral("[0]"))
                                                      .description());
        }
    }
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

// Every text the writer writes reads back as it was in both readers, read whole or a slice at a time as a cache file
// is: a byte order mark opening it (written as an escape: raw, as the object writer puts it, both readers drop it),
// alone, twice or inside; lone surrogates at either end; control characters, nulls and noncharacters.
TEST(CompactWriter, EveryTextReadsBackAsItWasInBothReaders)
{
    const QChar mark(0xfeff);
    const QStringList texts = {mark + QStringLiteral("p-1"),
                               QString(mark) + mark + QStringLiteral("p-1"),
                               QString(mark),
                               QStringLiteral("p-1") + mark,
                               mark + QStringLiteral("a\n\x01"),
                               QChar(0xd800) + QStringLiteral("x"),
                               QStringLiteral("x") + QChar(0xdbff),
                               QString(QChar(0xdc00)) + QChar(0xd800),
                               QString(QChar(0)) + QStringLiteral("\x1f\x7f"),
                               QString(QChar(0xffff)) + QChar(0xfffe) + QChar(0x2028),
                               mark + QStringLiteral("a text long enough to be kept on a block of its own")};
    QByteArray written;
    CompactWriter w(written);
    writeCompactValue(w, texts);
    EXPECT_FALSE(written.contains("\xef\xbb\xbf"));
    EXPECT_EQ(readFastBytes<QStringList>(written), texts);
    EXPECT_EQ(test::objectRead<QStringList>(written), texts);
    QBuffer file(&written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(readFastArray<QString>(file), texts);
}

// Random edits of a valid document read by both readers: the same values, or a refusal from each.
TEST(FastReader, ReadersAgreeOnRandomEditsOfADocument)
{
    const int read = test::expectReadersAgreeOnRandomEdits<QList<Contact>>(
        "[" + kValidContact + "," + kValidContact + "]", {"\"id\":", "\"zz\":"}, 20'700, 10'000);
    // Enough of them read, not only refused.
    EXPECT_GT(read, 500);
}
