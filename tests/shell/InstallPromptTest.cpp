/*
 * Drives the install prompt from its first alert to the request to terminate, with a faked hook
 * for each thing it does outside itself. The fixture lays out two candidate bundles and a running
 * one in a temporary folder, then fills an environment whose hooks write to one shared trace. A
 * test picks which bundles pass the trust check, queues button answers, runs the prompt and
 * compares the trace, so the order of the steps is checked as well as the steps. The last test
 * leaves the fixture aside and reaches the prompt through the live shell hook.
 */
#include "shell/InstallPrompt.h"

#include "FakeAlertPresenter.h"
#include "FakeWorkspace.h"
#include "LaunchTestSupport.h"
#include "TestBundle.h"
#include "WaitUntil.h"
#include "platform/CodeTrust.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace orvane {
namespace {

// Trusts the bundles in its set (the running one included); the set may change while the prompt is up.
class FakeCodeTrust final : public CodeTrust {
public:
    // Decides by path alone: the requirement argument is ignored, so a test controls the result
    // entirely through setTrusted.
    bool checkValidity(const QString& bundlePath, const std::optional<QByteArray>&) override
    {
        std::lock_guard lock(mutex);
        return trusted.contains(bundlePath);
    }
    std::optional<QByteArray> designatedRequirement(const QString&) override
    {
        return QByteArray("identifier com.orvane.app");
    }

    void setTrusted(const QString& path, bool on)
    {
        std::lock_guard lock(mutex);
        if (on)
            trusted.insert(path);
        else
            trusted.remove(path);
    }

    // Guards the set below; both checkValidity and setTrusted take it, so a check made on another
    // thread can't meet a change halfway.
    std::mutex mutex;
    QSet<QString> trusted;
};

// Identifier and executable name shared by all the bundles here, so a candidate can't be told from
// the running copy by its Info.plist. What separates them is the path and the set in
// FakeCodeTrust.
const QVariantMap kAppInfo{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.orvane.app")},
                           {QStringLiteral("CFBundleExecutable"), QStringLiteral("Orvane")}};

class InstallPromptFlow : public ::testing::Test {
protected:
    // Leaves both candidates out of the trusted set, so a test that sets nothing gets the "Install
    // Nembry first" alert. The hooks capture the fixture and read its fields when called, which
    // lets a test change answers, opens or the trusted set after this has run.
    void SetUp() override
    {
        delegate = shell.makeDelegate();
        const QString applications = root.filePath(QStringLiteral("Applications"));
        candidates = {writeTestBundle(applications, QStringLiteral("Nembry.app"), kAppInfo, QByteArray("#!/bin/sh\n")),
                      writeTestBundle(applications, QStringLiteral("Orvane.app"), kAppInfo, QByteArray("#!/bin/sh\n"))};
        running = writeTestBundle(root.filePath(QStringLiteral("Volumes/Nembry")), QStringLiteral("Nembry.app"),
                                  kAppInfo, QByteArray("#!/bin/sh\n"));
        trust->setTrusted(running, true);

        env.candidates = [this] { return candidates; };
        env.trust = [this] { return trust; };
        env.bundlePath = [this] { return running; };
        env.activate = [this] { trace << QStringLiteral("activate"); };
        // Stands in for the user: records the alert, lets a test change something while it is up,
        // then returns a button index.
        env.runModal = [this](const Alert& alert) {
            shown << alert;
            trace << QStringLiteral("alert ") + alert.messageText;
            // The function is taken out of the field before it is called, so it runs for the first
            // alert and not again if the prompt comes back.
            if (beforeAnswer)
                std::exchange(beforeAnswer, nullptr)();
            // With no answers left this gives -1, the same as closing the alert, so an alert the
            // test did not expect ends the run instead of waiting for input.
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
        env.openFolder = [this](const QString& folder) {
            trace << QStringLiteral("open folder ") + folder;
            return true;
        };
        env.openApplication = [this](const QString& bundle) {
            trace << QStringLiteral("open app ") + bundle;
            return opens;
        };
        env.reveal = [this](const QString& path) { trace << QStringLiteral("reveal ") + path; };
        env.terminateApplication = [this] { trace << QStringLiteral("terminate"); };
    }

    // Runs the prompt until this copy asks to terminate.
    QStringList runUntilTerminated()
    {
        // The wait looks for "terminate" anywhere in the trace. A test that runs the prompt more
        // than once must clear the trace first, or the entry from the previous run ends the wait
        // at once. On a timeout the trace is still returned, so the caller's comparison shows how
        // far the prompt got.
        InstallPrompt::show(delegate.get(), env);
        EXPECT_TRUE(waitUntil([&] { return trace.contains(QStringLiteral("terminate")); }));
        return trace;
    }

    // Declared before the delegate made from it, so it is destroyed after the delegate.
    TracedShell shell;
    std::unique_ptr<AppDelegate> delegate;
    QTemporaryDir root;
    QStringList candidates;
    QString running;
    std::shared_ptr<FakeCodeTrust> trust = std::make_shared<FakeCodeTrust>();
    QList<int> answers;
    bool opens = true;
    std::function<void()> beforeAnswer;
    QList<Alert> shown;
    QStringList trace;
    InstallPrompt::Environment env;
};

TEST_F(InstallPromptFlow, TheAlertsSayWhatToDo)
{
    // Button order is part of the contract: the runModal answers are indexes into this list, so 0
    // is the action and 1 is Quit in each row.
    const struct {
        InstallPrompt::Row row;
        const char* message;
        const char* informative;
        QStringList buttons;
    } rows[] = {
        {InstallPrompt::Row::installedCopyFound,
         "Nembry is ready to open",
         "Open the installed app in Applications to get started. You can then eject this disk.",
         {QStringLiteral("Open installed Nembry"), QStringLiteral("Quit")}},
        {InstallPrompt::Row::noInstalledCopy,
         "Install Nembry first",
         "Drag Nembry onto Applications in the installer window. Wait for the copy to finish, then double-click Nembry "
         "here again to open the installed app.",
         {QStringLiteral("Open Applications"), QStringLiteral("Quit")}},
        {InstallPrompt::Row::openFailed,
         "Nembry couldn't open",
         "Open Nembry from Applications. If the copy is still finishing, wait and try again.",
         {QStringLiteral("Open Applications"), QStringLiteral("Quit")}},
    };
    for (const auto& r : rows) {
        const Alert alert = InstallPrompt::alert(r.row);
        EXPECT_EQ(alert.style, Alert::Style::informational);
        EXPECT_EQ(alert.messageText, QLatin1String(r.message));
        EXPECT_EQ(alert.informativeText, QLatin1String(r.informative));
        EXPECT_EQ(alert.buttons, r.buttons);
    }
}

TEST_F(InstallPromptFlow, QuitOrClosingOpensNothing)
{
    for (const bool installed : {true, false}) {
        for (const int answer : {1, -1}) {
            // Passing false takes the bundle out again. The second candidate is not in the set
            // either, so the second half of the loop runs with no installed copy.
            trust->setTrusted(candidates[0], installed);
            trace.clear();
            answers = {answer};
            // Compares the whole trace, including the two activations before the first alert; the
            // tests below skip those with mid(2).
            EXPECT_EQ(runUntilTerminated(),
                      (QStringList{QStringLiteral("activate"), QStringLiteral("activate"),
                                   QStringLiteral("alert ")
                                       + (installed ? "Nembry is ready to open" : "Install Nembry first"),
                                   QStringLiteral("terminate")}));
        }
    }
}

TEST_F(InstallPromptFlow, WithoutAnInstalledCopyTheFirstButtonOpensApplications)
{
    answers = {0};
    const QStringList trace = runUntilTerminated();
    // The folder is the fixed /Applications, although the candidates of this test live under the
    // temporary root.
    EXPECT_EQ(trace.mid(2), (QStringList{QStringLiteral("alert Install Nembry first"),
                                         QStringLiteral("open folder /Applications"), QStringLiteral("terminate")}));
}

TEST_F(InstallPromptFlow, TheFirstTrustedCandidateIsOpenedAndThisCopyQuits)
{
    // The first candidate stays untrusted, so the prompt has to pass over it and open the second.
    trust->setTrusted(candidates[1], true);
    answers = {0};
    const QStringList trace = runUntilTerminated();
    EXPECT_EQ(trace.mid(2), (QStringList{QStringLiteral("alert Nembry is ready to open"),
                                         QStringLiteral("open app ") + candidates[1], QStringLiteral("terminate")}));
}

TEST_F(InstallPromptFlow, ACopyReplacedBeforeTheClickBringsThePromptBack)
{
    trust->setTrusted(candidates[0], true);
    // Runs while the first alert is up, after the prompt has chosen this copy. The click on "Open
    // installed Nembry" must therefore lead to a second check, or a replaced bundle would be
    // opened.
    beforeAnswer = [&] { trust->setTrusted(candidates[0], false); };
    // 0 clicks the open button of the first alert; 1 quits from the second, which now says to
    // install first.
    answers = {0, 1};
    const QStringList trace = runUntilTerminated();
    EXPECT_EQ(trace.filter(QStringLiteral("alert ")), (QStringList{QStringLiteral("alert Nembry is ready to open"),
                                                                   QStringLiteral("alert Install Nembry first")}));
    EXPECT_TRUE(trace.filter(QStringLiteral("open app")).isEmpty()) << qPrintable(trace.join(u'\n'));
    EXPECT_TRUE(trace.filter(QStringLiteral("open folder")).isEmpty()) << qPrintable(trace.join(u'\n'));
}

TEST_F(InstallPromptFlow, AFailedOpenOffersToRevealTheInstalledCopy)
{
    for (const int answer : {0, 1}) {
        trust->setTrusted(candidates[0], true);
        opens = false;
        answers = {0, answer};
        // This clears the fixture's trace, since the local of the same name is declared on the
        // next line. Without it the second pass would see the first pass's "terminate".
        trace.clear();
        const QStringList trace = runUntilTerminated();
        // After the failed open the prompt activates once more before its second alert. Answer 0
        // there reveals the bundle that failed to open, and answer 1 goes straight to terminate.
        QStringList expected{QStringLiteral("alert Nembry is ready to open"),
                             QStringLiteral("open app ") + candidates[0], QStringLiteral("activate"),
                             QStringLiteral("alert Nembry couldn't open")};
        if (answer == 0)
            expected << QStringLiteral("reveal ") + candidates[0];
        expected << QStringLiteral("terminate");
        EXPECT_EQ(trace.mid(2), expected);
    }
}

// The live trust layer accepts no other copy on this system, however well-formed.
TEST_F(InstallPromptFlow, TheLiveTrustLayerAlwaysAsksToInstallFirst)
{
    // Replaces the fake set up by the fixture; the candidates stay complete bundles, so the
    // refusal comes from the trust layer and not from their layout.
    env.trust = [] { return CodeTrust::live(); };
    answers = {1};
    runUntilTerminated();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].messageText, QStringLiteral("Install Nembry first"));
}

// The launch hook reaches the delegate's prompt with the live environment.
TEST(InstallPromptLive, TheLiveHookShowsInstallFirst)
{
    TracedShell shell;
    auto delegate = shell.makeDelegate();
    FakeAlertPresenter::Installed alerts;
    FakeWorkspace::Installed workspace;
    ShellServices::live().showInstallPrompt();
    // The alert may come after the hook has returned, hence the wait. Asserting here also keeps
    // shown[0] from reading an empty list.
    ASSERT_TRUE(waitUntil([&] { return !alerts.fake->shown.isEmpty(); }));
    EXPECT_EQ(alerts.fake->shown[0].messageText, QStringLiteral("Install Nembry first"));
    EXPECT_EQ(alerts.fake->shown[0].buttons,
              (QStringList{QStringLiteral("Open Applications"), QStringLiteral("Quit")}));
    // Showing the alert alone must open no folder and launch no app.
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    EXPECT_TRUE(workspace.fake->launched().isEmpty());
}

} // namespace
} // namespace orvane
