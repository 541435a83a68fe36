/*
 * Verifies that the build put the fonts, icons, licences and desktop entry into the bundle's
 * resources, and that they are usable as well as present. Fonts are loaded and their internal name
 * is read from the raw `name` table, and the desktop entry is read both as text and through the
 * function that extracts its command. Everything depends on a built bundle.
 */
#include "platform/core/Bundle.h"
#include "platform/gui/Workspace.h"

#include "BuildPaths.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>
#include <QRegularExpression>
#include <QtEndian>

using namespace orvane;

namespace {

QString resourceBundle()
{
    return Bundle(buildBundleDir()).resourcesPath() + QStringLiteral("/Orvane_Orvane.bundle");
}

// The PostScript name (name ID 6) from a font's `name` table.
QString postScriptName(const QByteArray& table)
{
    // Reads a big-endian 16-bit number, or gives -1 when it would run past the end of the table. A
    // table too short for its header thus has a count of -1, and the loop never starts.
    auto u16 = [&](qsizetype at) -> int {
        if (at + 2 > table.size())
            return -1;
        return qFromBigEndian<quint16>(table.constData() + at);
    };
    const int count = u16(2);
    const int stringsOffset = u16(4);
    for (int i = 0; i < count; ++i) {
        // The header takes 6 bytes and each record 12, so record 2 starts at 6 + 2 * 12 = 30, with
        // its name ID at 36, its length at 38 and its offset at 40.
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (u16(record + 6) != 6)
            continue;
        const int platform = u16(record);
        const int length = u16(record + 8);
        const int offset = u16(record + 10);
        const QByteArray bytes = table.mid(stringsOffset + offset, length);
        // Platform 1 (Macintosh) stores one byte per character here. The others are read as
        // big-endian UTF-16, two bytes at a time, so 00 47 becomes "G" and an odd last byte is
        // ignored.
        if (platform == 1)
            return QString::fromLatin1(bytes);
        QString text;
        for (qsizetype j = 0; j + 1 < bytes.size(); j += 2)
            text.append(QChar(qFromBigEndian<quint16>(bytes.constData() + j)));
        return text;
    }
    return {};
}

TEST(BundledResources, FontsCarryTheFaceNamesTheThemeAsksFor)
{
    const QString fonts = resourceBundle() + QStringLiteral("/Fonts");
    // Each entry serves twice: as the file name without ".ttf" and as the PostScript name expected
    // inside that file.
    const QStringList faces{
        QStringLiteral("Geist-Regular"),           QStringLiteral("Geist-Medium"),
        QStringLiteral("Geist-SemiBold"),          QStringLiteral("Geist-Bold"),
        QStringLiteral("GeistMono-Regular"),       QStringLiteral("GeistMono-Medium"),
        QStringLiteral("GeistMono-SemiBold"),      QStringLiteral("GeistMono-Bold"),
        QStringLiteral("InstrumentSerif-Regular"), QStringLiteral("InstrumentSerif-Italic"),
    };
    for (const QString& face : faces) {
        const QString file = fonts + QLatin1Char('/') + face + QStringLiteral(".ttf");
        SCOPED_TRACE(file.toStdString());
        const QRawFont font(file, 12);
        // The checks below need a loaded font, so an unreadable file ends the test here, and the
        // trace names it.
        ASSERT_TRUE(font.isValid());
        EXPECT_EQ(postScriptName(font.fontTable("name")), face);
        EXPECT_TRUE(font.supportsCharacter(QChar(u'a')));
        EXPECT_NE(QFontDatabase::addApplicationFont(file), -1);
    }
    // The serif merges its Latin and Latin Extended subsets.
    EXPECT_TRUE(QRawFont(fonts + QStringLiteral("/InstrumentSerif-Regular.ttf"), 12).supportsCharacter(QChar(0x0142)));

    // QDir sorts by name by default, so the comparison can rely on the order. It also fails when
    // an additional licence file turns up.
    const QStringList licences = QDir(fonts).entryList({QStringLiteral("LICENSE*")}, QDir::Files);
    EXPECT_EQ(licences,
              (QStringList{QStringLiteral("LICENSE-Geist.txt"), QStringLiteral("LICENSE-InstrumentSerif.txt")}));
}

TEST(BundledResources, IconsAreThereWithTheirLicence)
{
    const QDir icons(resourceBundle() + QStringLiteral("/Icons"));
    EXPECT_TRUE(icons.exists(QStringLiteral("LICENSE")));
    for (const char* name : {"house.svg", "gear.svg", "person-circle.svg", "x-lg.svg"})
        EXPECT_TRUE(icons.exists(QString::fromLatin1(name))) << name;
    // The four names above are samples. The count catches an icon set that was copied only in
    // part.
    EXPECT_GT(icons.entryList({QStringLiteral("*.svg")}, QDir::Files).size(), 2000);
}

} // namespace

// The desktop entry that routes the app's links: both schemes, and the bundle's executable with the link as its
// argument, the path bare unless a reserved character needs quotes (launchers that split at blanks without reading
// quotes would take them for part of the name).
TEST(BundledResources, DesktopEntryHandlesBothSchemesWithTheBundleExecutable)
{
    const Bundle bundle(buildBundleDir());
    const QString path = bundle.resourcesPath() + QStringLiteral("/com.orvane.app.desktop");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting into lines makes the checks below compare whole lines, so a longer line that
    // merely contains the expected text does not pass.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/nembry;x-scheme-handler/orvane;")));
    const QString executable = *bundle.executablePath();
    // Parsing has to undo any quoting and drop the %u placeholder, leaving the bare executable.
    // This holds for every build path, unlike the literal check below.
    EXPECT_EQ(DesktopWorkspace::entryCommand(path), QStringList{executable});
    static const QRegularExpression reserved(QStringLiteral("[ \t\n\"'\\\\><~|&;$*?#()`%]"));
    // A build folder such as "/tmp/my build" contains a blank and needs quotes, so the unquoted
    // line is expected only when the path has no reserved character.
    if (!reserved.match(executable).hasMatch()) {
        EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + executable + QStringLiteral(" %u")));
    }
}
