#include "CapturingLog.h"
#include "LaunchTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QString kKey = QStringLiteral("account_local_wipe_pending_v1");
const char* const kDeferral = "[Orvane] a previous agent process is still running; deleted-account wipe deferred";

AgentDaemonScanner::DaemonProcess daemon(qint32 pid, const QString& path)
{
    return {pid, ProcessIdentity{path, quint64(pid) * 1000}};
}

QJsonObject entry(const QString& user)
{
    return QJsonObject{{"user_id", user}, {"namespace", user + "-ns"}};
}

// The wipe part of a launch: what happens between the cleanups and the link-card cleanup.
QStringList wipeTrace(const QStringList& trace)
{
    const qsizetype from = trace.indexOf("cleanUpOverlayState") + 1;
    const qsizetype to = trace.indexOf("linkCardCleanup");
    return trace.mid(from, to - from);
}

} // namespace

TEST(LaunchPendingWipe, NoArrayMeansNoListing)
{
    for (const QJsonValue& stored : {QJsonValue(QJsonValue::Undefined), QJsonValue(QStringLiteral("x")), QJsonValue(QJsonObject{})}) {
        TracedShell shell;
        if (!stored.isUndefined())
            shell.defaults->set(kKey, stored);
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(wipeTrace(shell.trace).isEmpty()) << wipeTrace(shell.trace).join(",").toStdString();
    }
}

TEST(LaunchPendingWipe, ANonDictionaryElementCountsAsEmptyAndKeepsTheKey)
{
    TracedShell shell;
    const QJsonArray stored{entry("gone"), QStringLiteral("not a dictionary")};
    shell.defaults->set(kKey, stored);
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(wipeTrace(shell.trace), QStringList{"forgetPending"});
    EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(stored));
}

TEST(LaunchPendingWipe, StopsOnlyOrvaneAgentDaemonsThenWipesAndRemovesTheKey)
{
    TracedShell shell;
    shell.defaults->set(kKey, QJsonArray{entry("a"), entry("b")});
    shell.daemonListings = {
        DaemonList{daemon(41, "/opt/Nembry.app/Contents/Resources/agent/orvane-agent"),
                   daemon(42, "/usr/bin/python3"), daemon(43, "/opt/x/orvane-agent-old")},
        DaemonList{daemon(41, "/opt/Nembry.app/Contents/Resources/agent/orvane-agent")},
        DaemonList{},
    };
    auto delegate = shell.makeDelegate();
    CapturingLog log;
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(wipeTrace(shell.trace), (QStringList{"forgetPending", "listDaemons", "terminate(41,2)", "listDaemons",
                                                   "sleep(0.2)", "listDaemons", "wipe(a)", "wipe(b)"}));
    EXPECT_FALSE(shell.defaults->contains(kKey));
    EXPECT_FALSE(log.contains(kDeferral));
}

TEST(LaunchPendingWipe, RetainedEntriesAreWrittenBack)
{
    TracedShell shell;
    shell.defaults->set(kKey, QJsonArray{entry("a"), entry("b"), entry("c")});
    shell.retryEntries = {StringDictionary{{"user_id", "b"}, {"namespace", "b-ns"}}};
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(QJsonArray{entry("b")}));
}

TEST(LaunchPendingWipe, DeferredWhenTheListingFailsOrADaemonStays)
{
    {
        SCOPED_TRACE("listing fails");
        TracedShell shell;
        shell.defaults->set(kKey, QJsonArray{entry("a")});
        shell.daemonListings = {std::nullopt};
        auto delegate = shell.makeDelegate();
        CapturingLog log;
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(wipeTrace(shell.trace), (QStringList{"forgetPending", "listDaemons"}));
        EXPECT_TRUE(log.systemLines().contains(kDeferral));
        EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(QJsonArray{entry("a")}));
    }
    {
        SCOPED_TRACE("daemon stays");
        TracedShell shell;
        shell.defaults->set(kKey, QJsonArray{entry("a")});
        shell.daemonListings = {DaemonList{daemon(7, "/srv/orvane-agent")}};
        auto delegate = shell.makeDelegate();
        CapturingLog log;
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(wipeTrace(shell.trace),
                  (QStringList{"forgetPending", "listDaemons", "terminate(7,2)", "listDaemons", "sleep(0.2)", "listDaemons",
                               "sleep(0.2)", "listDaemons", "sleep(0.2)", "listDaemons"}));
        EXPECT_TRUE(log.systemLines().contains(kDeferral));
        EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(QJsonArray{entry("a")}));
    }
    {
        SCOPED_TRACE("gone at the last listing");
        TracedShell shell;
        shell.defaults->set(kKey, QJsonArray{entry("a")});
        shell.daemonListings = {DaemonList{daemon(7, "/srv/orvane-agent")}, std::nullopt, std::nullopt, std::nullopt,
                                DaemonList{}};
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(shell.trace.contains("wipe(a)"));
        EXPECT_FALSE(shell.defaults->contains(kKey));
    }
}
