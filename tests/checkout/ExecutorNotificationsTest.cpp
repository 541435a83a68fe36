/*
 * Checks when an executor log-in notification may be posted and what answering one does. The first
 * test writes small bundles to a temporary folder and asks which count as installed. The second
 * passes a negative answer to that question through injected services and checks that posting and
 * clearing leave the fake centre untouched. The third sends responses through the shared
 * notification handler and reads from a fake workspace whether Chrome was activated or started.
 */
#include "checkout/ExecutorNotifications.h"

#include "platform/core/Bundle.h"
#include "purchases/RestockNotificationHandler.h"

#include "FakePipeline.h"
#include "FakeUserNotificationCenter.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The entry is spliced in as raw XML, so an empty string leaves the identifier key out altogether,
// which differs from a key with an empty value. A failed ASSERT here returns from this helper
// only; the calling test goes on.
void writeInfoPlist(const QString& bundlePath, const QString& identifierEntry)
{
    ASSERT_TRUE(QDir().mkpath(bundlePath + "/Contents"));
    // The local QFile closes when the helper returns, so the text is on disk before the caller
    // builds a Bundle from the path.
    QFile plist(bundlePath + "/Contents/Info.plist");
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>CFBundleExecutable</key><string>Orvane</string>"
                 + identifierEntry + "</dict></plist>\n")
                    .toUtf8());
}

TEST(ExecutorNotificationsTest, OnlyABundleWithAnIdentifierInAnAppFolderCountsAsInstalled)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString identifier = "<key>CFBundleIdentifier</key><string>com.orvane.Orvane</string>";
    // Each false row breaks one condition: the folder's .app suffix, the key's presence, or its
    // value. The folder names differ because all rows share one temporary folder.
    const struct {
        const char* name;
        QString folder;
        QString identifierEntry;
        bool installed;
    } rows[] = {
        {"installed bundle", "Fixture.app", identifier, true},
        {"plain folder", "Fixture", identifier, false},
        {"no identifier", "Bare.app", "", false},
        {"empty identifier", "Empty.app", "<key>CFBundleIdentifier</key><string></string>", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder.filePath(row.folder);
        writeInfoPlist(path, row.identifierEntry);
        EXPECT_EQ(runsAsInstalledBundle(Bundle(path)), row.installed);
    }
}

// Outside an installed bundle the run is recorded, and nothing is posted or removed.
TEST(ExecutorNotificationsTest, OutsideAnInstalledBundleTheRunIsOnlyRecorded)
{
    const auto center = std::make_shared<FakeUserNotificationCenter>();
    // With authorization granted, a missing request can't be put down to a refused permission.
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    ExecutorNotificationServices services;
    services.signedInUserID = [] { return std::optional<QString>("user-1"); };
    services.notificationCenter = [center] { return std::static_pointer_cast<UserNotificationCenter>(center); };
    services.runsAsInstalledBundle = [] { return false; };
    // Recorded runs outlive a test within the process, so a fresh id keeps an earlier pass from
    // satisfying the check.
    const QString run = "run-" + QUuid::createUuid().toString(QUuid::WithoutBraces);

    postExecutorLoginNotification("Log in to shop.example", run, services);
    clearExecutorLoginNotification(run, services);
    FakePipeline::settle();
    EXPECT_TRUE(postedExecutorLoginRuns().contains(run));
    EXPECT_EQ(center->statusReads(), 0);
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(center->removedDelivered().isEmpty());
}

// Through the application's own delegate and its live hook, with the workspace faked.
TEST(ExecutorNotificationsTest, OpenBringsChromeForwardOrStartsIt)
{
    const QString chrome = "com.google.Chrome";
    const QString entry = "/usr/share/applications/google-chrome.desktop";
    const QString tap = UserNotificationResponse::kDefaultActionIdentifier;
    // Two instances share one bundle identifier; the rows expect only the first, 4100, to be
    // activated.
    const QList<RunningApplication> running{{4100, std::nullopt, false, chrome}, {4107, std::nullopt, false, chrome}};
    // Running rows are also installed, so an empty opened list shows that activation wins over
    // starting a second copy.
    const struct {
        const char* name;
        QString action;
        bool runs;
        bool installed;
        QList<RunningApplication> activated;
        QStringList opened;
    } rows[] = {
        {"Open, running", "EXECUTOR_LOGIN_OPEN", true, true, {running.first()}, {}},
        {"tap, running", tap, true, true, {running.first()}, {}},
        {"Open, installed", "EXECUTOR_LOGIN_OPEN", false, true, {}, {entry}},
        {"tap, installed", tap, false, true, {}, {entry}},
        {"Open, not installed", "EXECUTOR_LOGIN_OPEN", false, false, {}, {}},
        {"dismissed", "dismiss", true, true, {}, {}},
        {"another action", "RESTOCK_MUTE", false, true, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new workspace for each row keeps its activations and launches out of the next row's
        // expectations.
        FakeWorkspace::Installed workspace;
        if (row.runs)
            workspace.fake->running.insert(chrome, running);
        if (row.installed)
            workspace.fake->locations.insert(chrome, entry);
        RestockNotificationHandler::shared()->didReceive(
            {"executor-login-run-1", row.action, {{"executor_login_run_id", "run-1"}}});
        EXPECT_EQ(workspace.fake->activated(), row.activated);
        EXPECT_EQ(workspace.fake->openedApplications(), row.opened);
        EXPECT_TRUE(workspace.fake->opened().isEmpty());
    }
}

} // namespace
} // namespace orvane
