/*
 * Writes property lists with writeBinaryPlist and checks the bytes from two sides: readBinaryPlist
 * reads them back, and Python's plistlib reads them independently. The reader also fills a
 * BinaryPlistLayout with the widths and text encodings it met, so a file that reads back correctly
 * but is packed differently than expected still fails. One shared table of cases feeds both the
 * round trip and the Python check, so a row added there is tested by both and must have a form in
 * toJson.
 */
#include "foundation/BinaryPlist.h"

#include "BinaryPlistReader.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <limits>

using namespace orvane;

namespace {

// The two widths are the bytes expected for one object reference and for one entry of the offset
// table.
struct WriterCase {
    const char* name;
    PlistValue value;
    int referenceWidth;
    int offsetWidth;
};

// The array is an object too, so the file holds count + 1 objects: numbers(254) makes 255 and
// still fits one-byte references, numbers(255) makes 256 and does not.
PlistValue numbers(int count)
{
    PlistValue::Array items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(i);
    return items;
}

const std::vector<WriterCase>& writerCases()
{
    // The rows sit on both sides of the format's size steps. A text length up to 14 fits in the
    // marker byte, while 15 and more need a separate length. Offsets grow from one byte to two
    // once the file passes 255 bytes, and to four once it passes 65,535.
    static const std::vector<WriterCase> cases = {
        {"small dictionary", PlistValue::Dictionary{{"a", true}, {"b", false}, {"c", PlistValue::Array{}}}, 1, 1},
        {"255 objects keep one-byte references", numbers(254), 1, 2},
        {"256 objects need two-byte references", numbers(255), 2, 2},
        {"texts of 14, 15 and 16 characters",
         PlistValue::Array{"abcdefghijklmn", "abcdefghijklmno", "abcdefghijklmnop", QString(15, QChar(u'é'))}, 1, 1},
        {"a file over 255 bytes", PlistValue::Array{QString(300, u'x')}, 1, 2},
        {"a file over 64 KiB", PlistValue::Array{QString(70'000, u'y'), "after"}, 1, 4},
        {"integers at the width edges",
         PlistValue::Array{0, 255, 256, 65'535, 65'536, qint64(4'282'601'983), qint64(1) << 32, -1,
                           std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()},
         1, 1},
        {"nested containers and texts past ASCII",
         PlistValue::Dictionary{{"outer", PlistValue::Dictionary{{"ключ", PlistValue::Array{"😀", "ok"}}}}}, 1, 1},
    };
    return cases;
}

// Gives the same shape as conv in the Python script below, which tests for bool first because
// Python's bool is a kind of int. Each accessor returns null for another kind, and the last line
// takes whatever remains to be a boolean, so a further kind needs its own branch above it.
QJsonValue toJson(const PlistValue& value)
{
    if (const auto* d = value.dictionary()) {
        QJsonObject object;
        for (const auto& [key, v] : *d)
            object.insert(key, toJson(v));
        return object;
    }
    if (const auto* a = value.array()) {
        QJsonArray array;
        for (const auto& v : *a)
            array.append(toJson(v));
        return array;
    }
    if (const auto* t = value.text())
        return *t;
    if (const auto* i = value.integer())
        return QString::number(*i); // as text: JSON numbers lose 64-bit precision
    return *value.boolean();
}

} // namespace

TEST(BinaryPlistTest, WriterEdgeCasesReadBack)
{
    for (const WriterCase& c : writerCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray data = writeBinaryPlist(c.value);
        BinaryPlistLayout layout;
        const auto read = readBinaryPlist(data, &layout);
        ASSERT_TRUE(read.has_value()) << read.error().toStdString();
        EXPECT_TRUE(*read == c.value);
        // Equal values alone would not show a file that uses wider references or offsets than it
        // needs.
        EXPECT_EQ(layout.referenceWidth, c.referenceWidth);
        EXPECT_EQ(layout.offsetWidth, c.offsetWidth);
    }
}

TEST(BinaryPlistTest, IntegersTakeTheFewestBytesThatReadBackUnchanged)
{
    // 4,282,601,983 is past the signed 32-bit limit but below 2^32, so four unsigned bytes hold
    // it. -1 takes eight because the format treats only the eight-byte integers as signed.
    const PlistValue value = PlistValue::Array{255, 256, 65'535, 65'536, qint64(4'282'601'983), qint64(1) << 32, -1};
    BinaryPlistLayout layout;
    ASSERT_TRUE(readBinaryPlist(writeBinaryPlist(value), &layout).has_value());
    const std::vector<std::pair<qint64, int>> expected{
        {255, 1}, {256, 2}, {65'535, 2}, {65'536, 4}, {4'282'601'983, 4}, {qint64(1) << 32, 8}, {-1, 8},
    };
    EXPECT_EQ(layout.integers, expected);
}

TEST(BinaryPlistTest, TextsAreAsciiOnlyWhenEveryCharacterIs)
{
    // One character past ASCII moves the whole text to UTF-16. Dictionary keys are texts too, so
    // "mixed" is listed as ASCII although its value is not.
    const PlistValue value = PlistValue::Dictionary{{"key", "plain"}, {"mixed", QStringLiteral("caf\u00E9")}};
    BinaryPlistLayout layout;
    ASSERT_TRUE(readBinaryPlist(writeBinaryPlist(value), &layout).has_value());
    EXPECT_EQ(layout.asciiTexts, (QStringList{"key", "plain", "mixed"}));
    EXPECT_EQ(layout.utf16Texts, QStringList{QStringLiteral("caf\u00E9")});
}

TEST(BinaryPlistTest, PythonPlistlibReadsTheSameFiles)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QJsonArray expected;
    QStringList paths;
    for (std::size_t i = 0; i < writerCases().size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("case%1.plist").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeBinaryPlist(writerCases()[i].value));
        file.close();
        // The script answers in argument order, so paths and expected must grow together.
        paths << path;
        expected.append(toJson(writerCases()[i].value));
    }
    // Integers come back as texts so that 64-bit values survive the JSON in between.
    const QString script = QStringLiteral("import json, plistlib, sys\n"
                                          "def conv(v):\n"
                                          "    if isinstance(v, bool): return v\n"
                                          "    if isinstance(v, int): return str(v)\n"
                                          "    if isinstance(v, dict): return {k: conv(x) for k, x in v.items()}\n"
                                          "    if isinstance(v, list): return [conv(x) for x in v]\n"
                                          "    return v\n"
                                          "out = []\n"
                                          "for p in sys.argv[1:]:\n"
                                          "    with open(p, 'rb') as f:\n"
                                          "        out.append(conv(plistlib.load(f, fmt=plistlib.FMT_BINARY)))\n"
                                          "sys.stdout.write(json.dumps(out))\n");
    QProcess process;
    // With -c, Python puts "-c" in sys.argv[0], so argv[1:] is exactly the list of paths.
    process.start(python, QStringList{QStringLiteral("-c"), script} + paths);
    ASSERT_TRUE(process.waitForFinished(60'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonDocument read = QJsonDocument::fromJson(process.readAllStandardOutput());
    // Output that does not parse gives an empty array, which cannot equal the filled list.
    EXPECT_EQ(read.array(), expected);
}
