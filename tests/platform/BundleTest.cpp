/*
 * Checks how a bundle's Info.plist is read, on three levels. Literal documents go straight to the
 * parser, a small bundle written to a temporary folder tests the lookup by key, and the bundle
 * made by the build is inspected for the keys and link schemes the app depends on. The last test
 * therefore needs a finished build, while the others bring their own input.
 */
#include "platform/core/Bundle.h"

#include "BuildPaths.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orvane;

namespace {

// Wraps the body in a complete document, so a test spells out just its keys and values. The body
// goes in unescaped, which is why an ampersand has to be written as &amp; by the caller.
QByteArray plist(const QByteArray& dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>"
           + dictBody + "</dict></plist>\n";
}

TEST(BundlePlist, ParsesEveryValueType)
{
    const auto info = Bundle::parseInfoPlist(plist("<key>S</key><string>a &amp; b</string>"
                                                   "<key>Empty</key><string></string>"
                                                   "<key>T</key><true/><key>F</key><false/>"
                                                   "<key>I</key><integer> 9007199254740993 </integer>"
                                                   "<key>R</key><real>2.5</real>"
                                                   "<key>D</key><data>aGk=</data>"
                                                   "<key>A</key><array><string>x</string><integer>1</integer></array>"
                                                   "<key>N</key><dict><key>inner</key><string>v</string></dict>"
                                                   "<key>U</key><date>2026-01-01T00:00:00Z</date>"
                                                   "<key>After</key><string>still read</string>"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value(QStringLiteral("S")), QVariant(QStringLiteral("a & b")));
    // The type is checked because a missing key also converts to an empty string. An empty element
    // must still be present as a QString.
    EXPECT_EQ(info->value(QStringLiteral("Empty")).typeId(), QMetaType::QString);
    EXPECT_EQ(info->value(QStringLiteral("T")), QVariant(true));
    EXPECT_EQ(info->value(QStringLiteral("F")), QVariant(false));
    // This number is 2^53 + 1, which a double cannot hold: parsing through one would give
    // 9007199254740992. The blanks around it in the document have to be ignored too.
    EXPECT_EQ(info->value(QStringLiteral("I")), QVariant(qlonglong(9007199254740993LL)));
    EXPECT_EQ(info->value(QStringLiteral("R")), QVariant(2.5));
    // "aGk=" is Base64 for the two bytes "hi", so data arrives decoded.
    EXPECT_EQ(info->value(QStringLiteral("D")), QVariant(QByteArray("hi")));
    EXPECT_EQ(info->value(QStringLiteral("A")), QVariant(QVariantList{QStringLiteral("x"), qlonglong(1)}));
    EXPECT_EQ(info->value(QStringLiteral("N")).toMap().value(QStringLiteral("inner")), QVariant(QStringLiteral("v")));
    EXPECT_FALSE(info->value(QStringLiteral("U")).isValid()) << "unknown elements are skipped";
    // Skipping the date has to consume its text and its end tag as well. Otherwise the reader
    // would lose its place and this key, the next one, would be lost.
    EXPECT_EQ(info->value(QStringLiteral("After")), QVariant(QStringLiteral("still read")));
}

TEST(BundlePlist, RejectsDocumentsWithoutADictionary)
{
    // The third case is well-formed but has an array at the top. The fourth breaks off after a key
    // was already read, and must give no result at all instead of a partial dictionary.
    const QByteArray cases[] = {
        "",
        "not xml at all",
        "<plist version=\"1.0\"><array><string>x</string></array></plist>",
        "<plist version=\"1.0\"><dict><key>S</key><string>cut off",
    };
    for (const QByteArray& c : cases)
        EXPECT_FALSE(Bundle::parseInfoPlist(c).has_value()) << c.toStdString();
}

TEST(BundlePlist, InfoPlistStringAnswersOnlyNonEmptyText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bundlePath = dir.filePath(QStringLiteral("Test.app"));
    ASSERT_TRUE(QDir().mkpath(bundlePath + QStringLiteral("/Contents")));
    QFile f(bundlePath + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plist("<key>S</key><string>text</string><key>Empty</key><string></string>"
                  "<key>Int</key><integer>1</integer><key>Bool</key><true/>"));
    // Writes are buffered, so the file has to be closed before the bundle reads it from disk.
    f.close();

    const Bundle bundle(bundlePath);
    EXPECT_EQ(bundle.infoPlistString(QStringLiteral("S")), std::optional<QString>(QStringLiteral("text")));
    // Numbers and booleans are not turned into text such as "1" or "true", and an empty string
    // counts the same as a missing key. Callers have a single case to handle for "no value".
    for (const char* key : {"Empty", "Int", "Bool", "Missing"})
        EXPECT_EQ(bundle.infoPlistString(QString::fromLatin1(key)), std::nullopt) << key;
    // That folder was never created here, so the path is derived from the bundle's own path
    // without a look at the disk.
    EXPECT_EQ(bundle.resourcesPath(), bundlePath + QStringLiteral("/Contents/Resources"));
}

TEST(BuiltBundle, InfoPlistHasEveryDeploymentKey)
{
    const Bundle bundle(buildBundleDir());
    // Stops here with the path when the plist is missing or unreadable, before every key below
    // fails in turn.
    ASSERT_FALSE(bundle.info().isEmpty()) << bundle.infoPlistPath().toStdString();
    // Present as text even when empty (empty means "use the built-in default").
    for (const char* key :
         {"OVAPIBaseURL", "OVEnvName", "OVSupabaseURL", "OVSupabaseAnonKey", "OVConfigDirName", "OVKeychainService",
          "OVProduct", "OVCodeHostURL", "OVWebsiteURL", "OVQASidecar", "OVAnalyticsKey", "OVAnalyticsHost",
          "CFBundleShortVersionString", "CFBundleVersion", "CFBundleIdentifier"}) {
        EXPECT_EQ(bundle.infoValue(QString::fromLatin1(key)).typeId(), QMetaType::QString) << key;
    }
    // These keys must also have a value. OVProduct, OVQASidecar, OVAnalyticsKey, OVAnalyticsHost
    // and CFBundleIdentifier are left out, so they may be empty in a build.
    for (const char* key :
         {"OVAPIBaseURL", "OVEnvName", "OVSupabaseURL", "OVSupabaseAnonKey", "OVConfigDirName", "OVKeychainService",
          "OVCodeHostURL", "OVWebsiteURL", "CFBundleShortVersionString", "CFBundleVersion"}) {
        EXPECT_TRUE(bundle.infoPlistString(QString::fromLatin1(key)).has_value()) << key;
    }
    // Each step falls back to an empty value when the entry is missing or has another shape, so a
    // broken plist ends in a failed comparison and not in a crash.
    const QVariantList schemes = bundle.infoValue(QStringLiteral("CFBundleURLTypes"))
                                     .toList()
                                     .value(0)
                                     .toMap()
                                     .value(QStringLiteral("CFBundleURLSchemes"))
                                     .toList();
    EXPECT_EQ(schemes, (QVariantList{QStringLiteral("nembry"), QStringLiteral("orvane")}));
}

} // namespace
