/*
 * Checks the rules that classify how and from where the app was started, and which other bundle
 * may pass as an installed copy. Arguments become a launch event, and the event together with the
 * relaunch flag gives a launch reason; a separate time window decides whether a stored update mark
 * is recent. The path rules work on text alone, while the installed-copy tests build small bundles
 * in a temporary folder and count calls to a fake trust layer. Most tests are tables, so a new
 * rule usually means a new row.
 */
#include "shell/LaunchReason.h"
#include "platform/CodeTrust.h"
#include "platform/InstalledCopy.h"
#include "platform/LaunchEvent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orvane;

TEST(TransientLocation, PlainPathTests)
{
    // A path under /Volumes/ is transient unless it lies in a build folder, DerivedData or .build.
    // An AppTranslocation folder makes a path transient wherever it is, even under /VolumesBackup,
    // which doesn't match by itself because the slash after Volumes counts. Matching is
    // case-sensitive, as the last two rows show.
    const struct {
        const char* path;
        bool transient;
    } cases[] = {
        {"/Volumes/Nembry/Nembry.app", true},
        {"/Volumes/Work/x/DerivedData/Build/Nembry.app", false},
        {"/Volumes/Work/proj/.build/debug/Nembry.app", false},
        {"/VolumesBackup/Nembry.app", false},
        {"/VolumesBackup/AppTranslocation/ABC/d/Nembry.app", true},
        {"/private/var/folders/x/AppTranslocation/1234/d/Nembry.app", true},
        {"/Applications/Nembry.app", false},
        {"/volumes/Nembry/Nembry.app", false},
        {"/tmp/apptranslocation/Nembry.app", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRunningFromTransientLocation(QString::fromUtf8(c.path)), c.transient) << c.path;
}

TEST(LaunchReasonRules, EventKindLoginFlagAndRelaunch)
{
    using K = LaunchEvent::Kind;
    // The event kind is looked at first: anything but OpenApplication gives "other", even right
    // after an update. For a plain opening the login flag comes next, then the relaunch flag, and
    // "user" is what remains.
    const struct {
        K kind;
        bool login;
        bool relaunched;
        LaunchReason expected;
    } cases[] = {
        {K::OpenApplication, false, false, LaunchReason::user},
        {K::OpenApplication, false, true, LaunchReason::update},
        {K::OpenApplication, true, false, LaunchReason::login},
        {K::OpenApplication, true, true, LaunchReason::login}, // login wins over update
        {K::Other, false, true, LaunchReason::other},          // a URL open right after an update
        {K::Other, false, false, LaunchReason::other},
        {K::None, false, true, LaunchReason::other},
    };
    for (const auto& c : cases) {
        const LaunchEvent e{c.kind, c.login};
        EXPECT_EQ(launchReason(c.relaunched, e), c.expected)
            << int(c.kind) << c.login << c.relaunched << launchReasonText(c.expected).toStdString();
    }
    EXPECT_EQ(launchReasonText(LaunchReason::login), QStringLiteral("login"));
    EXPECT_EQ(launchReasonText(LaunchReason::other), QStringLiteral("other"));
}

TEST(LaunchReasonRules, EventFromArguments)
{
    using K = LaunchEvent::Kind;
    // Starting with no arguments is an ordinary opening, not K::None.
    EXPECT_EQ(LaunchEvent::fromArguments({}).kind, K::OpenApplication);
    EXPECT_FALSE(LaunchEvent::fromArguments({}).loginItem);
    const auto login = LaunchEvent::fromArguments({QStringLiteral("--login-item")});
    EXPECT_EQ(login.kind, K::OpenApplication);
    EXPECT_TRUE(login.loginItem);
    EXPECT_EQ(LaunchEvent::fromArguments({QStringLiteral("nembry://buy?q=milk")}).kind, K::Other);
    // A link outweighs the login switch: the start is then for the link and not an opening of the
    // app.
    EXPECT_EQ(LaunchEvent::fromArguments({QStringLiteral("--login-item"), QStringLiteral("orvane://graph")}).kind,
              K::Other);
    // The session bus starting the app for KRunner is no opening of the app: no window comes up.
    EXPECT_EQ(LaunchEvent::fromArguments({QStringLiteral("--krunner")}).kind, K::Other);
    EXPECT_EQ(launchReason(false, LaunchEvent::fromArguments({QStringLiteral("--krunner")})), LaunchReason::other);
    // Unknown switches are ignored.
    EXPECT_EQ(LaunchEvent::fromArguments({QStringLiteral("-platform"), QStringLiteral("offscreen")}).kind,
              K::OpenApplication);
}

TEST(LaunchReasonRules, RelaunchMarkWindow)
{
    // The window is 300 seconds to either side of now, ends included. A mark 300 old or 300 ahead
    // still counts, one 300.5 old or 301 ahead does not. A missing, zero or negative mark is no
    // mark at all. Doubles of this size still hold halves exactly, so the 300.5 case is not
    // rounded into the window.
    const double now = 1'800'000'000;
    EXPECT_FALSE(isRecentUpdateRelaunchMark(std::nullopt, now));
    EXPECT_FALSE(isRecentUpdateRelaunchMark(0.0, now));
    EXPECT_FALSE(isRecentUpdateRelaunchMark(-5.0, now));
    EXPECT_TRUE(isRecentUpdateRelaunchMark(now - 300, now));
    EXPECT_TRUE(isRecentUpdateRelaunchMark(now + 300, now));
    EXPECT_FALSE(isRecentUpdateRelaunchMark(now - 300.5, now));
    EXPECT_FALSE(isRecentUpdateRelaunchMark(now + 301, now));
}

namespace {

// Counts calls to both methods, so a count of zero proves that a candidate was turned down before
// the trust layer was asked anything.
class RecordingCodeTrust final : public CodeTrust {
public:
    // Agrees by default, so that a refusal in the table below must come from the local checks.
    bool trusts = true;
    int calls = 0;
    bool checkValidity(const QString&, const std::optional<QByteArray>&) override
    {
        ++calls;
        return trusts;
    }
    std::optional<QByteArray> designatedRequirement(const QString&) override
    {
        ++calls;
        return QByteArray("identifier com.orvane.app");
    }
};

// Lays out <root>/<name>/Contents/{Info.plist, MacOS/<exe>}.
QString makeBundle(const QString& root, const QString& name, const QString& identifier, const QString& executable,
                   bool writeExecutable, bool executableBit)
{
    const QString bundle = root + u'/' + name;
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    // The plist is closed only after the optional executable entry, and each part fills its own %1
    // before it is joined on.
    QString plist = QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                   "<key>CFBundleIdentifier</key><string>%1</string>")
                        .arg(identifier);
    // An empty name leaves the key out altogether, which makes a bundle that doesn't say what to
    // run.
    if (!executable.isEmpty())
        plist += QStringLiteral("<key>CFBundleExecutable</key><string>%1</string>").arg(executable);
    plist += QStringLiteral("</dict></plist>");
    QFile f(bundle + QStringLiteral("/Contents/Info.plist"));
    f.open(QIODevice::WriteOnly);
    f.write(plist.toUtf8());
    f.close();
    // The plist may name an executable that isn't written; that gives the bundle whose main file
    // is missing.
    if (writeExecutable && !executable.isEmpty()) {
        QFile exe(bundle + QStringLiteral("/Contents/MacOS/") + executable);
        exe.open(QIODevice::WriteOnly);
        exe.write("#!/bin/sh\n");
        exe.close();
        // The bit is set or left out explicitly, so the result doesn't depend on the defaults for
        // new files.
        exe.setPermissions(executableBit ? (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                                         : (QFile::ReadOwner | QFile::WriteOwner));
    }
    return bundle;
}

} // namespace

TEST(InstalledCopyTrust, LocalChecksComeBeforeTheTrustLayer)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString running = makeBundle(root, QStringLiteral("Running.app"), QStringLiteral("com.orvane.app"),
                                       QStringLiteral("Orvane"), true, true);
    const QString good = makeBundle(root, QStringLiteral("Good.app"), QStringLiteral("com.orvane.app"),
                                    QStringLiteral("Orvane"), true, true);
    const QString otherId = makeBundle(root, QStringLiteral("OtherId.app"), QStringLiteral("com.example.app"),
                                       QStringLiteral("Orvane"), true, true);
    const QString noExe = makeBundle(root, QStringLiteral("NoExe.app"), QStringLiteral("com.orvane.app"),
                                     QStringLiteral("Orvane"), false, false);
    const QString notExecutable = makeBundle(root, QStringLiteral("NotX.app"), QStringLiteral("com.orvane.app"),
                                             QStringLiteral("Orvane"), true, false);
    const QString unnamed = makeBundle(root, QStringLiteral("Unnamed.app"), QStringLiteral("com.orvane.app"), QString(),
                                       false, false);

    // The first three rows are the running copy spelled in different ways: as it is, with a
    // trailing slash and with "/./" inside. Comparing the raw strings would catch just the first.
    // The next five each fail one local check: identifier, missing file, missing execute bit, no
    // executable named, no bundle at all. Only the good bundle gets as far as the trust layer.
    const struct {
        QString candidate;
        bool trusted;
        bool asksTrust;
    } cases[] = {
        {running, false, false},
        {running + u'/', false, false},
        {root + QStringLiteral("/./Running.app"), false, false},
        {otherId, false, false},
        {noExe, false, false},
        {notExecutable, false, false},
        {unnamed, false, false},
        {root + QStringLiteral("/Missing.app"), false, false},
        {good, true, true},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so the call count belongs to that candidate alone.
        RecordingCodeTrust trust;
        EXPECT_EQ(isTrustedInstalledCopy(c.candidate, running, trust), c.trusted) << c.candidate.toStdString();
        EXPECT_EQ(trust.calls > 0, c.asksTrust) << c.candidate.toStdString();
    }

    // The same good bundle passes the local checks, so here the answer of the trust layer alone
    // turns it down.
    RecordingCodeTrust refusing;
    refusing.trusts = false;
    EXPECT_FALSE(isTrustedInstalledCopy(good, running, refusing));
    // The live backend has no code signatures to check here.
    EXPECT_FALSE(isTrustedInstalledCopy(good, running, *CodeTrust::live()));
}

TEST(InstalledCopyTrust, CandidatesInPromptOrder)
{
    // The comparison covers order too: Nembry.app has to come before Orvane.app.
    EXPECT_EQ(installedCopyCandidates(),
              (QStringList{QStringLiteral("/Applications/Nembry.app"), QStringLiteral("/Applications/Orvane.app")}));
}
