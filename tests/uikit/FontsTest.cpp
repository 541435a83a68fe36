/*
 * Follows fonts from a weight's face name, through finding the folder and registering its files,
 * to a QFont that draws. The lookup and registrar tests build small folders in temporary
 * directories, so each controls exactly which files are seen. The last test uses the shared
 * bundled registrar instead and asks Qt which font it really matched. Log capture runs alongside
 * the registrations, because a missing folder or damaged file must be reported without stopping
 * the rest.
 */
#include "uikit/OVFonts.h"

#include "BuildPaths.h"
#include "CapturingLog.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The real font files in the source tree. Tests copy from here under names of their own choosing
// and never write to it.
const QString kFontsSource = buildSourceDir() + QStringLiteral("/resources/fonts");

TEST(FontFaceName, MapsWeightsToTheFourFaces)
{
    struct Case {
        const char* family;
        FontWeight weight;
        const char* face;
    };
    // Nine weights share four faces. Those below medium fall to Regular and those above bold stay
    // at Bold: light GeistMono gives GeistMono-Regular, black Geist gives Geist-Bold.
    const Case cases[] = {
        {"Geist", FontWeight::ultraLight, "Geist-Regular"},
        {"Geist", FontWeight::thin, "Geist-Regular"},
        {"GeistMono", FontWeight::light, "GeistMono-Regular"},
        {"Geist", FontWeight::regular, "Geist-Regular"},
        {"Geist", FontWeight::medium, "Geist-Medium"},
        {"Geist", FontWeight::semibold, "Geist-SemiBold"},
        {"GeistMono", FontWeight::bold, "GeistMono-Bold"},
        {"Geist", FontWeight::heavy, "Geist-Bold"},
        {"Geist", FontWeight::black, "Geist-Bold"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fontFaceName(QString::fromLatin1(c.family), c.weight), QString::fromLatin1(c.face)) << c.face;
}

TEST(FontsDirectory, FindsTheResourceBundleInResourcesOrBesideABareExecutable)
{
    QTemporaryDir tmp;
    const QString app = tmp.filePath(QStringLiteral("Nembry.app"));
    const QString resources = app + QStringLiteral("/Contents/Resources");
    ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/Orvane_Orvane.bundle/Fonts")));
    // The arguments are the resources folder, the application's path and the executable's folder.
    // The folders made here are empty, so the answer depends on the Fonts folder being there and
    // not on what it holds.
    EXPECT_EQ(fontsDirectory(resources, app, app + QStringLiteral("/Contents/MacOS")),
              resources + QStringLiteral("/Orvane_Orvane.bundle/Fonts"));

    // An application bundle without the resource bundle has no fonts, even with one beside the executable.
    const QString bare = tmp.filePath(QStringLiteral("Bare.app"));
    ASSERT_TRUE(QDir().mkpath(bare + QStringLiteral("/Contents/Resources")));
    ASSERT_TRUE(QDir().mkpath(bare + QStringLiteral("/Contents/MacOS/Orvane_Orvane.bundle/Fonts")));
    EXPECT_EQ(fontsDirectory(bare + QStringLiteral("/Contents/Resources"), bare,
                             bare + QStringLiteral("/Contents/MacOS")),
              std::nullopt);

    // A bare executable finds the bundle beside it.
    const QString dev = tmp.filePath(QStringLiteral("dev"));
    ASSERT_TRUE(QDir().mkpath(dev + QStringLiteral("/Orvane_Orvane.bundle/Fonts")));
    // With no resources folder and the same path for application and executable, the search falls
    // to the executable's folder.
    EXPECT_EQ(fontsDirectory(QString(), dev, dev), dev + QStringLiteral("/Orvane_Orvane.bundle/Fonts"));

    // A resource bundle without a Fonts folder answers none.
    const QString noFonts = tmp.filePath(QStringLiteral("nofonts"));
    ASSERT_TRUE(QDir().mkpath(noFonts + QStringLiteral("/Orvane_Orvane.bundle")));
    EXPECT_EQ(fontsDirectory(noFonts, noFonts, noFonts), std::nullopt);
}

TEST(FontRegistrar, RegistersTtfAndOtfInAnyCaseOnceAndIgnoresOtherFiles)
{
    QTemporaryDir tmp;
    // Both copies are renamed on purpose: one gets an upper case extension, the other an otf
    // extension over the data of a ttf file. The registrar has to accept both by name, while the
    // font loader reads the content.
    ASSERT_TRUE(QFile::copy(kFontsSource + QStringLiteral("/GeistMono-SemiBold.ttf"),
                            tmp.filePath(QStringLiteral("GeistMono-SemiBold.TTF"))));
    ASSERT_TRUE(QFile::copy(kFontsSource + QStringLiteral("/InstrumentSerif-Italic.ttf"),
                            tmp.filePath(QStringLiteral("InstrumentSerif-Italic.otf"))));
    QFile text(tmp.filePath(QStringLiteral("README.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a font");
    text.close();

    QStringList added;
    // Records each file the registrar hands over, then really loads it so that face() has
    // something to answer. The text file must never get here. The list is captured by reference
    // and so is declared before the registrar.
    FontRegistrar registrar([&](const QString& path) {
        added.append(QFileInfo(path).fileName());
        return FontRegistrar::addApplicationFontFile(path);
    });
    CapturingLog log;
    registrar.registerOnce(tmp.path());
    // The same folder again must add nothing: the list below still has two names, not four.
    registrar.registerOnce(tmp.path());

    EXPECT_EQ(added,
              (QStringList{QStringLiteral("GeistMono-SemiBold.TTF"), QStringLiteral("InstrumentSerif-Italic.otf")}));
    EXPECT_EQ(registrar.registeredFileCount(), 2);
    EXPECT_TRUE(log.systemLines().isEmpty());
    const auto mono = registrar.face(QStringLiteral("GeistMono-SemiBold"));
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(mono->weight, QFont::DemiBold);
    const auto serif = registrar.face(QStringLiteral("InstrumentSerif-Italic"));
    ASSERT_TRUE(serif.has_value());
    EXPECT_EQ(serif->style, QFont::StyleItalic);
}

TEST(FontRegistrar, MissingFolderLogsOnceAndADamagedFileIsLoggedAndSkipped)
{
    {
        // Each case has its own block, so its log ends before the next one starts and the line
        // counts stay separate.
        CapturingLog log;
        FontRegistrar registrar;
        // No folder at all, asked for twice, must leave a single line in the log. The next block
        // does the same check once for a path that does not exist.
        registrar.registerOnce(std::nullopt);
        registrar.registerOnce(std::nullopt);
        EXPECT_EQ(log.systemLines(),
                  QStringList{QStringLiteral("[Orvane] fonts: resource bundle not found; using system fonts")});
    }
    {
        QTemporaryDir tmp;
        CapturingLog log;
        FontRegistrar registrar;
        registrar.registerOnce(tmp.filePath(QStringLiteral("absent")));
        EXPECT_EQ(log.systemLines().size(), 1);
    }
    QTemporaryDir tmp;
    // The name passes the extension filter, so it is the loader that has to refuse the content.
    QFile bad(tmp.filePath(QStringLiteral("Broken.ttf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage, not an sfnt");
    bad.close();
    ASSERT_TRUE(QFile::copy(kFontsSource + QStringLiteral("/Geist-Medium.ttf"),
                            tmp.filePath(QStringLiteral("Geist-Medium.ttf"))));
    CapturingLog log;
    FontRegistrar registrar;
    registrar.registerOnce(tmp.path());
    // An assertion that stops the test, because first() on an empty list is not allowed.
    ASSERT_EQ(log.systemLines().size(), 1);
    EXPECT_TRUE(
        log.systemLines().first().startsWith(QStringLiteral("[Orvane] fonts: could not register Broken.ttf: ")));
    // The good file beside the damaged one still registers, so one failure does not end the pass
    // over the folder.
    EXPECT_EQ(registrar.registeredFileCount(), 1);
    EXPECT_TRUE(registrar.face(QStringLiteral("Geist-Medium")).has_value());
}

TEST(OVFonts, BundledFacesRenderAtTheirPixelSize)
{
    // Called before the log capture begins, so whatever the first registration writes is not
    // counted. The second call and the hundred font requests after it must write nothing.
    registerBundledFonts();
    CapturingLog log;
    registerBundledFonts();
    for (int i = 0; i < 100; ++i)
        (void)OVFonts::sans(13, FontWeight::semibold);
    EXPECT_TRUE(log.systemLines().isEmpty());

    const int files = bundledFontRegistrar().registeredFileCount();
    EXPECT_EQ(files, 10); // four Geist, four GeistMono, two Instrument Serif

    struct Case {
        QFont font;
        const char* family;
        int pixelSize;
        int weight;
    };
    const Case cases[] = {
        {OVFonts::body(), "Geist", 13, QFont::Normal},      {OVFonts::bodyStrong(), "Geist", 13, QFont::DemiBold},
        {OVFonts::display(), "Geist", 23, QFont::DemiBold}, {OVFonts::monoLabel(), "Geist Mono", 9, QFont::Bold},
        {OVFonts::mono(), "Geist Mono", 11, QFont::Medium},
    };
    for (const auto& c : cases) {
        // QFontInfo describes the font Qt matched, not the one requested. If a face were missing,
        // the substitute's family would show here, while the QFont itself would still repeat the
        // request.
        const QFontInfo info(c.font);
        EXPECT_TRUE(info.family().startsWith(QString::fromLatin1(c.family))) << info.family().toStdString();
        EXPECT_EQ(info.pixelSize(), c.pixelSize) << c.family;
        EXPECT_EQ(info.weight(), c.weight) << c.family << " " << c.pixelSize;
    }

    // A face renders: the glyphs put ink on an image.
    QImage image(60, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&image);
        p.setFont(OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), 18));
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Ag"));
    }
    // Counts pixels darker than mid grey. The white background is 255 and adds nothing, so only
    // glyphs count; more than 10 of the 1440 pixels must be dark.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 10);

    // An unknown face is the system font at the same size.
    const QFont unknown = OVFonts::face(QStringLiteral("NoSuchFace-Regular"), 15);
    EXPECT_EQ(unknown.pixelSize(), 15);
    EXPECT_EQ(unknown.family(), QFont().family());
}

} // namespace
