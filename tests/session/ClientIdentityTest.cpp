/*
 * Builds the client's version, user agent, platform and id from an app's Info.plist and the
 * system's identity, and checks the request headers made from them. Two inputs meet in
 * ClientIdentity::from: a plist, written to a temporary bundle or left empty, and a SystemIdentity
 * with chosen values, so the expected strings do not depend on the machine. One test uses the
 * running process instead and compares with fresh readings. The last two put an identity on a
 * QNetworkRequest and count its headers, which shows what a repeated or a competing header does.
 */
#include "session/ClientIdentity.h"

#include "platform/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

#ifdef Q_OS_MACOS
const QString kKey = QStringLiteral("macos");
const QString kName = QStringLiteral("macOS");
#else
const QString kKey = QStringLiteral("linux");
const QString kName = QStringLiteral("Linux");
#endif

// A bundle on disk whose Info.plist holds `entries` (raw plist XML inside <dict>).
Bundle bundleWith(const QTemporaryDir& temp, const QByteArray& entries)
{
    // QTemporaryDir deletes its folder when it is destroyed, so the caller's `temp` has to outlive
    // any read from the returned bundle.
    const QString path = temp.filePath(QStringLiteral("Test.app"));
    QDir().mkpath(path + QStringLiteral("/Contents"));
    QFile plist(path + QStringLiteral("/Contents/Info.plist"));
    plist.open(QIODevice::WriteOnly);
    plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries
                + "</dict></plist>\n");
    // Closing flushes QFile's buffer, so the whole plist is on disk before Bundle is given the
    // path.
    plist.close();
    return Bundle(path);
}

TEST(ClientIdentityTest, ValuesFromBundleAndSystem)
{
    const SystemIdentity system{14, 5, 0, QStringLiteral("studio.local.lan"), QStringLiteral("arm64")};
    // A missing version reads as 0.0.0 and a missing build as 0. A build given as an integer
    // counts as missing, so 2.0 with 88 gives "2.0+0". A key that is present but empty is kept,
    // which leaves just the "+" between two empty strings.
    const struct {
        const char* name;
        QByteArray plist;
        QString version;
        QString userAgent;
    } rows[] = {
        {"both",
         "<key>CFBundleShortVersionString</key><string>1.4.2</string><key>CFBundleVersion</key><string>88</string>",
         "1.4.2+88", "Nembry/1.4.2 (" + kName + ")"},
        {"no build", "<key>CFBundleShortVersionString</key><string>1.4.2</string>", "1.4.2+0",
         "Nembry/1.4.2 (" + kName + ")"},
        {"neither", "", "0.0.0+0", "Nembry/0.0.0 (" + kName + ")"},
        {"build as a number",
         "<key>CFBundleShortVersionString</key><string>2.0</string><key>CFBundleVersion</key><integer>88</integer>",
         "2.0+0", "Nembry/2.0 (" + kName + ")"},
        {"empty strings kept",
         "<key>CFBundleShortVersionString</key><string></string><key>CFBundleVersion</key><string></string>", "+",
         "Nembry/ (" + kName + ")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, since bundleWith uses the same name inside it each time.
        QTemporaryDir temp;
        const ClientIdentity id = ClientIdentity::from(bundleWith(temp, row.plist).info(), system);
        EXPECT_EQ(id.clientVersion, row.version);
        EXPECT_EQ(id.clientUserAgent, row.userAgent);
        EXPECT_EQ(id.clientPlatform, kKey + "/14.5.0") << "the patch number is always written";
        EXPECT_EQ(id.clientID, "studio.local.lan-arm64") << "the node name is used unchanged";
    }
}

TEST(ClientIdentityTest, LiveValuesComeFromTheMainBundleAndTheKernel)
{
    const ClientIdentity& id = clientIdentity();
    // Comparing addresses, not values, shows that both calls return the same object.
    EXPECT_EQ(&id, &clientIdentity()) << "computed once per process";
    const auto shortVersion = Bundle::main().infoPlistString(QStringLiteral("CFBundleShortVersionString"));
    // Stops the test here when the key is absent, before the next line dereferences the optional.
    ASSERT_TRUE(shortVersion);
    EXPECT_EQ(id.appShortVersion, *shortVersion);
    EXPECT_TRUE(id.clientPlatform.contains(QRegularExpression("^" + kKey + "/\\d+\\.\\d+\\.\\d+$")))
        << id.clientPlatform.toStdString();
    // The host's name and machine cannot be known in advance, so the expected id is put together
    // from a second live reading.
    const SystemIdentity system = SystemIdentity::live();
    EXPECT_EQ(id.clientID, system.nodeName + "-" + system.machine);
    EXPECT_FALSE(system.machine.isEmpty());
}

TEST(ClientIdentityTest, ApplyingTwiceLeavesOneValueOfEach)
{
    const ClientIdentity id = ClientIdentity::from({}, SystemIdentity{1, 2, 3, "host", "x86_64"});
    QNetworkRequest request;
    // Set beforehand to show that the client's own User-Agent replaces a value already on the
    // request.
    request.setRawHeader("User-Agent", "curl/8");
    applyClientIdentityHeaders(request, id);
    applyClientIdentityHeaders(request, id);
    const QList<QByteArray> names = request.rawHeaderList();
    // Three X-Client headers and User-Agent; the second application overwrites these and adds
    // none.
    EXPECT_EQ(names.size(), 4);
    EXPECT_EQ(request.rawHeader("X-Client-Version"), "0.0.0+0");
    EXPECT_EQ(request.rawHeader("X-Client-Platform"), (kKey + "/1.2.3").toUtf8());
    EXPECT_EQ(request.rawHeader("X-Client-Id"), "host-x86_64");
    EXPECT_EQ(request.rawHeader("User-Agent"), ("Nembry/0.0.0 (" + kName + ")").toUtf8());
}

TEST(ClientIdentityTest, ExtraHeadersCannotReplaceProtectedOnes)
{
    const ClientIdentity id = ClientIdentity::from({}, SystemIdentity{1, 2, 3, "host", "x86_64"});
    QNetworkRequest request;
    applyClientIdentityHeaders(request, id);
    request.setRawHeader("Authorization", "Bearer mine");
    request.setRawHeader("Content-Type", "application/json");
    // Header names are case-insensitive, so the protected ones are offered in other spellings too;
    // each must still be recognised and skipped. The last entry is unprotected and has to come
    // through.
    applyHeaders(request, {{"authorization", "Bearer theirs"},
                           {"CONTENT-TYPE", "text/plain"},
                           {"user-agent", "evil"},
                           {"X-Client-Version", "9"},
                           {"x-client-platform", "9"},
                           {"X-CLIENT-ID", "9"},
                           {"X-Orvane-Link-Wallet-Runner", "1"}});
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer mine");
    EXPECT_EQ(request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(request.rawHeader("User-Agent"), "Nembry/0.0.0 (" + kName.toUtf8() + ")");
    EXPECT_EQ(request.rawHeader("X-Client-Version"), "0.0.0+0");
    EXPECT_EQ(request.rawHeader("X-Client-Id"), "host-x86_64");
    EXPECT_EQ(request.rawHeader("X-Orvane-Link-Wallet-Runner"), "1");
    // Four identity headers, Authorization, Content-Type and the one extra header that was let in.
    EXPECT_EQ(request.rawHeaderList().size(), 7);
}

} // namespace
} // namespace orvane
