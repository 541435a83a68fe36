/*
 * Checks the Link row of the Sources page: which control it offers and what a press sets off. A
 * table covers the choice linkRowControl makes from the page's fields and a probe for a running
 * connection. The section tests build a LinkRig, whose fakes write requests into one ordered log
 * and keep the callbacks for the test to call. A test typically sets state, presses a button,
 * settles the keychain queue, compares the log, then delivers an answer and reads the row and its
 * error line.
 */
#include "sources/LinkWalletSection.h"

#include "account/AuthManager.h"
#include "agent/FeatureMigrationManager.h"
#include "engine/EngineClient.h"
#include "settings/SettingsInlineStatus.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabState.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "DrainKeychainQueue.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WindowClick.h"
#include "engine/LinkWalletStatus.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using F = SourcesTabFields;
using RowKind = LinkRowControl::Kind;

LinkWalletStatus walletStatus(bool enabled, bool connected)
{
    LinkWalletStatus status;
    status.enabled = enabled;
    status.connected = connected;
    return status;
}

const LinkVerificationPrompt kLinkPrompt{QUrl(QStringLiteral("https://link.example/verify")),
                                         QStringLiteral("amber otter")};

// The cases fix an order of precedence. A local grant or device id gives Disconnect whatever else
// is set; without either, a missing status hides the row even with a prompt and a run. A prompt
// then counts while its run goes, and otherwise the enabled and connected flags decide.
TEST(LinkRowControl, ChoosesTheRowsControl)
{
    // The table fills these by position: status, grant, device id, prompt, running, requesting,
    // expected. A new flag in the middle would shift the later values of the existing rows.
    struct Case {
        const char* name;
        std::optional<LinkWalletStatus> status;
        bool grant = false;
        bool deviceID = false;
        bool prompt = false;
        bool running = false;
        bool requesting = false;
        LinkRowControl expected;
    };
    const std::optional<LinkWalletStatus> enabled = walletStatus(true, false);
    const Case cases[] = {
        {"a local grant, even with a prompt held", enabled, true, false, true, true, false, {RowKind::disconnect}},
        {"a local device id without any status", std::nullopt, false, true, false, false, false, {RowKind::disconnect}},
        {"a prompt while its run goes", enabled, false, false, true, true, false, {RowKind::showLinkCode}},
        {"a prompt whose run ended", enabled, false, false, true, false, false, {RowKind::connectLink}},
        {"enabled", enabled, false, false, false, false, false, {RowKind::connectLink}},
        {"enabled while requesting", enabled, false, false, false, false, true, {RowKind::connectLink, false}},
        {"connected from another computer",
         walletStatus(false, true),
         false,
         false,
         false,
         false,
         false,
         {RowKind::otherComputer}},
        {"neither, nothing local", walletStatus(false, false), false, false, false, false, false, {RowKind::hidden}},
        {"no status, nothing local", std::nullopt, false, false, true, true, false, {RowKind::hidden}},
    };
    for (const Case& c : cases) {
        SourcesTabFields fields;
        fields.linkWalletStatus = c.status;
        fields.hasLocalLinkGrant = c.grant;
        fields.hasLocalLinkDeviceID = c.deviceID;
        if (c.prompt)
            fields.linkWalletPrompt = kLinkPrompt;
        fields.linkWalletRequesting = c.requesting;
        const bool running = c.running;
        // The run is asked for through a function because it is not one of the fields. That is how
        // a held prompt gives Show Link code while the probe says true and Connect Link once it
        // says false.
        EXPECT_EQ(linkRowControl(fields, [running] { return running; }), c.expected) << c.name;
    }
}

// The section over fakes of the session, the manager, the engine's connect POST and the account actions; each call
// is written down in order and asynchronous answers are given by hand.
struct LinkRig {
    TempHome home;
    // These objects exist to construct the page state. The manager's status function does not
    // answer and the store's functions do nothing, so the section's work is seen through the fakes
    // below.
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    AuthManager auth{[](auto) {}};
    SourceSettingsStore switches{[](auto) {}, [](auto, auto) {}, [] {}};
    // Members are initialised in declaration order, so the engine, the manager and the store must
    // stay above the state built on them.
    SourcesTabState state{engine, auth, switches, {}};

    // The fakes read these values at the moment they are called, so a test can change them between
    // two steps. The defaults describe a signed-in account with no clean-up pending and nothing
    // running.
    std::optional<QString> userID = QStringLiteral("user-a");
    bool cleanupSettled = true;
    bool walletRunning = false;
    bool spendRunning = false;
    std::optional<QString> failureMessage;
    bool clearSucceeds = true;

    QStringList calls;
    // Filled when the section makes the matching request. Calling an empty std::function throws,
    // so a test must first press the button and settle. They stay set after a call, which lets a
    // test deliver an end twice.
    std::function<void(std::optional<RequestError>)> announced;
    std::function<void(const LinkVerificationPrompt&)> onPrompt;
    std::function<void()> onFinish;
    SettingsAccountActions::Completion disconnected;
    QList<LinkVerificationPrompt> shownPrompts;

    // The layout makes this window the section's parent, so it deletes the section. Being declared
    // after the state, the log and the answers, it is destroyed before them, while what the fakes
    // capture still exists.
    QWidget window;
    LinkWalletSection* section = nullptr;

    LinkRig()
    {
        LinkWalletSectionModel::Deps deps;
        deps.currentUserID = [this] { return userID; };
        // The query is logged too, because its place before the announcement is part of what the
        // tests check. It is answered on the keychain queue, so the log is read after settle.
        deps.linkCardCleanupSettled = [this](const QString& user) {
            calls << "settled(" + user + ")";
            return cleanupSettled;
        };
        deps.cleanUpLinkCards = [this](const QString& user) { calls << "cleanUp(" + user + ")"; };
        deps.announceConnect = [this](auto done) {
            calls << QStringLiteral("announce");
            announced = std::move(done);
        };
        // The prompt and the finish are kept apart, as a run may deliver the first long before the
        // second. The flag is logged as a number: false gives "start(inline 0)".
        deps.startLinkWalletConnect = [this](auto prompt, bool inlinePrompt, auto finish) {
            calls << QStringLiteral("start(inline %1)").arg(inlinePrompt);
            onPrompt = std::move(prompt);
            onFinish = std::move(finish);
        };
        deps.linkWalletFailureMessage = [this] { return failureMessage; };
        deps.linkWalletRunning = [this] { return walletRunning; };
        deps.linkSpendRunning = [this] { return spendRunning; };
        deps.showLinkVerificationPrompt = [this](const LinkVerificationPrompt& prompt) { shownPrompts << prompt; };
        // An absent account would be logged as "disconnect(none)", which keeps it apart from a
        // call for a real one.
        deps.disconnectLinkWallet = [this](const std::optional<QString>& user, auto done) {
            calls << "disconnect(" + user.value_or(QStringLiteral("none")) + ")";
            disconnected = std::move(done);
        };
        deps.clearAuthorizationUncertain = [this](const std::optional<QString>& user) {
            calls << "clear(" + user.value_or(QStringLiteral("none")) + ")";
            return clearSucceeds;
        };
        // Just logged: nothing is reloaded, so a test sets by hand the fields a real refresh would
        // bring.
        deps.refresh = [this] { calls << QStringLiteral("refresh"); };
        // The page assumes a grant until its first probe; this computer holds none.
        state.set(&F::hasLocalLinkGrant, false);
        section = new LinkWalletSection(state, deps);
        (new QVBoxLayout(&window))->addWidget(section);
        window.setFixedWidth(520);
        window.show();
    }

    const SourcesTabFields& fields() const { return state.fields(); }
    LinkWalletSectionModel& model() const { return section->model(); }
    // Empties the log as it returns it, so the next comparison covers only the calls made since.
    QStringList takeCalls() { return std::exchange(calls, {}); }
    // The clean-up check runs on the keychain thread; its answer comes first.
    void settle()
    {
        // Draining comes first so that the check has finished and its answer is queued; processing
        // events then delivers it and redraws. The other way round, the answer could still be
        // waiting when the test reads the row.
        drainKeychainQueue();
        QApplication::processEvents();
    }
    std::optional<QString> errorLine()
    {
        settle();
        // A line that does not exist and one that is hidden both count as no error. isHidden asks
        // about the widget itself, whereas isVisible would also depend on its parents.
        if (!section->errorLine() || section->errorLine()->isHidden())
            return std::nullopt;
        return section->errorLine()->messageLabel()->text();
    }
    // The one control the row shows, by its text; empty when the row is hidden.
    QString shownControl()
    {
        settle();
        if (section->linkRow()->isHidden())
            return {};
        // Every visible control is collected, not just the first, so two at once would read
        // "Disconnect + Connect Link" and fail the comparison. A greyed button gets " (disabled)"
        // after its text.
        QStringList shown;
        for (OVButton* button :
             {section->disconnectButton(), section->showLinkCodeButton(), section->connectButton()}) {
            if (!button->isHidden())
                shown << button->text() + (button->isEnabled() ? "" : " (disabled)");
        }
        if (!section->otherComputerNote()->isHidden())
            shown << section->otherComputerNote()->text();
        return shown.join(QStringLiteral(" + "));
    }
};

TEST(LinkWalletSection, ShowsTheChosenControlAndKeepsAnEarlierErrorUnderAHiddenRow)
{
    LinkRig rig;
    EXPECT_EQ(rig.shownControl(), "") << "no status, no grant: no row";
    EXPECT_EQ(rig.section->settingRow()->titleLabel()->text(), "Stripe Link");
    EXPECT_EQ(rig.section->settingRow()->detailLabel()->text(),
              "Connect Link on this computer for future purchases. Payment details stay in Link; this computer stores "
              "only the connection grant in the keyring.");

    rig.state.set(&F::linkWalletStatus, std::optional(walletStatus(true, false)));
    EXPECT_EQ(rig.shownControl(), "Connect Link");
    rig.state.set(&F::linkWalletRequesting, true);
    EXPECT_EQ(rig.shownControl(), "Connect Link (disabled)");
    rig.state.set(&F::linkWalletRequesting, false);
    rig.state.set(&F::linkWalletPrompt, std::optional(kLinkPrompt));
    rig.walletRunning = true;
    // The running flag belongs to the rig, not the page state, so changing it notifies nobody; the
    // section has to be told to look again.
    rig.section->refresh();
    EXPECT_EQ(rig.shownControl(), "Show Link code");
    const QString toConnect = rig.section->settingRow()->detailLabel()->text();
    // The prompt and its run are still in place here, so this also shows the local grant winning
    // over them.
    rig.state.set(&F::hasLocalLinkGrant, true);
    EXPECT_EQ(rig.shownControl(), "Disconnect");
    // Beside Disconnect the row says Link is connected, not to connect it.
    rig.settle();
    EXPECT_EQ(rig.section->settingRow()->detailLabel()->text(),
              "Link is connected on this computer for your purchases. Payment details stay in Link; this computer "
              "stores only the connection grant in the keyring.");
    rig.state.set(&F::hasLocalLinkGrant, false);
    rig.settle();
    EXPECT_EQ(rig.section->settingRow()->detailLabel()->text(), toConnect);
    rig.state.set(&F::linkWalletPrompt, std::optional<LinkVerificationPrompt>());
    rig.state.set(&F::linkWalletStatus, std::optional(walletStatus(false, true)));
    EXPECT_EQ(rig.shownControl(), "Disconnect on the computer holding the Link grant");

    // The error is set while the row still shows something; the next status hides the row, and the
    // line must outlast it.
    rig.state.set(&F::linkWalletError, std::optional(QStringLiteral("Couldn't connect Link.")));
    rig.state.set(&F::linkWalletStatus, std::optional(walletStatus(false, false)));
    EXPECT_EQ(rig.shownControl(), "");
    EXPECT_EQ(rig.errorLine(), "Couldn't connect Link.");
    EXPECT_TRUE(rig.section->errorLine()->look().symbol.contains("exclamationmark"));
}

TEST(LinkWalletSection, ConnectIsRefusedWithoutASessionOrWithACleanUpLeftPending)
{
    struct Case {
        const char* name;
        std::optional<QString> userID;
        bool settled;
        QStringList calls;
    };
    // Without a session there is no account to ask about, so not even the clean-up check is
    // logged. With one pending, the check is the last call: no announcement follows in either
    // case.
    const Case cases[] = {
        {"no session", std::nullopt, true, {}},
        {"a clean-up left pending", QStringLiteral("user-a"), false, {"settled(user-a)"}},
    };
    for (const Case& c : cases) {
        LinkRig rig;
        rig.userID = c.userID;
        rig.cleanupSettled = c.settled;
        rig.state.set(&F::linkWalletStatus, std::optional(walletStatus(true, false)));
        clickInWindow(rig.section->connectButton());
        rig.settle();
        EXPECT_EQ(rig.takeCalls(), c.calls) << c.name << ": no request";
        EXPECT_EQ(rig.errorLine(), FeatureMigrationManager::kCleanupFailureMessage) << c.name;
        // The comparison above ties the line to the manager's constant; this one pins the wording
        // the user reads.
        EXPECT_EQ(*rig.errorLine(),
                  "Couldn't finish clearing the previous Link card. Unlock your keyring and try Connect again.");
        EXPECT_FALSE(rig.fields().linkWalletRequesting) << c.name;
    }
}

TEST(LinkWalletSection, AConnectTheCloudRefusesEnablesTheButtonAgainWithTheEnginesText)
{
    LinkRig rig;
    rig.state.set(&F::linkWalletStatus, std::optional(walletStatus(true, false)));
    clickInWindow(rig.section->connectButton());
    rig.settle();
    EXPECT_EQ(rig.takeCalls(), (QStringList{"settled(user-a)", "announce"}));
    EXPECT_EQ(rig.shownControl(), "Connect Link (disabled)");
    // A second press while the request is out sends nothing.
    rig.model().connectLink();
    rig.settle();
    EXPECT_EQ(rig.takeCalls(), QStringList());

    const RequestError refused = EngineAPIError::validationError(QStringLiteral("Link is not offered"), std::nullopt);
    rig.announced(refused);
    EXPECT_EQ(rig.shownControl(), "Connect Link");
    EXPECT_EQ(rig.errorLine(), description(refused));
    EXPECT_EQ(rig.takeCalls(), QStringList()) << "the manager is not started";

    // An account change while the request was out is no failure: the button comes back without a line.
    clickInWindow(rig.section->connectButton());
    rig.settle();
    rig.takeCalls();
    // The refusal's text was on the line before this attempt, so the empty line below also shows
    // that the old error was cleared.
    rig.announced(RequestError(AuthSessionError::changed));
    EXPECT_EQ(rig.shownControl(), "Connect Link");
    EXPECT_EQ(rig.errorLine(), std::nullopt);
    EXPECT_EQ(rig.takeCalls(), QStringList());
}

TEST(LinkWalletSection, AConnectRunsThroughTheManagersPromptAndFinish)
{
    LinkRig rig;
    rig.state.set(&F::linkWalletStatus, std::optional(walletStatus(true, false)));
    // Seeded so that the empty error line after the press proves that connecting clears an old
    // failure.
    rig.state.set(&F::linkWalletError, std::optional(QStringLiteral("an earlier failure")));
    clickInWindow(rig.section->connectButton());
    rig.settle();
    // No error means the engine accepted the announcement, and the manager is started from this
    // answer: the log runs settled, announce, start.
    rig.announced(std::nullopt);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"settled(user-a)", "announce", "start(inline 0)"}));
    EXPECT_EQ(rig.errorLine(), std::nullopt);
    EXPECT_TRUE(rig.fields().linkWalletRequesting) << "until the manager reports";

    // Set before the prompt arrives because the row asks for it while redrawing; a prompt without
    // a run would show Connect Link.
    rig.walletRunning = true;
    rig.onPrompt(kLinkPrompt);
    EXPECT_EQ(rig.fields().linkWalletPrompt, kLinkPrompt);
    EXPECT_FALSE(rig.fields().linkWalletRequesting);
    EXPECT_EQ(rig.shownControl(), "Show Link code");
    clickInWindow(rig.section->showLinkCodeButton());
    QApplication::processEvents();
    EXPECT_EQ(rig.shownPrompts, QList<LinkVerificationPrompt>{kLinkPrompt});

    // The run ends: its failure message, or none, becomes the line, and the page refreshes.
    for (const std::optional<QString>& message :
         {std::optional(FeatureMigrationManager::kLinkFailureMessage), std::optional<QString>()}) {
        rig.walletRunning = false;
        // Switched back on so that the check below sees the finish clear it; the prompt's arrival
        // had already done so once. The failure message is also set beforehand, since the section
        // asks for it when the run ends. The second pass has none and must remove the line left by
        // the first.
        rig.state.set(&F::linkWalletRequesting, true);
        rig.failureMessage = message;
        rig.onFinish();
        EXPECT_EQ(rig.fields().linkWalletPrompt, std::nullopt);
        EXPECT_FALSE(rig.fields().linkWalletRequesting);
        EXPECT_EQ(rig.errorLine(), message);
        EXPECT_EQ(rig.takeCalls(), QStringList{"refresh"});
    }
}

TEST(LinkWalletSection, ADisconnectWhileALinkChildRunsOnlyRemovesTheCards)
{
    // One flag is true in each pass, so a wallet connection and a spend are each shown to block
    // the disconnect by themselves.
    for (const bool wallet : {true, false}) {
        LinkRig rig;
        rig.state.set(&F::hasLocalLinkGrant, true);
        rig.walletRunning = wallet;
        rig.spendRunning = !wallet;
        clickInWindow(rig.section->disconnectButton());
        EXPECT_EQ(rig.takeCalls(), (QStringList{"cleanUp(user-a)", "refresh"})) << "no disconnect call";
        EXPECT_EQ(rig.errorLine(), "Wait for the Link connection to finish, then disconnect it.");
    }
    // Signed out meanwhile: no account's cards to remove.
    LinkRig rig;
    rig.userID.reset();
    rig.spendRunning = true;
    // This rig has no local grant, so the row offers no Disconnect button to press and the model
    // is called instead.
    rig.model().disconnectLink();
    EXPECT_EQ(rig.takeCalls(), QStringList{"refresh"});
}

TEST(LinkWalletSection, ADisconnectShowsTheFlowsErrorOrClearsTheLineThenRefreshes)
{
    LinkRig rig;
    rig.state.set(&F::hasLocalLinkGrant, true);
    clickInWindow(rig.section->disconnectButton());
    EXPECT_EQ(rig.takeCalls(), QStringList{"disconnect(user-a)"}) << "no confirmation first";
    using DeleteError = SettingsAccountActions::DeleteError;
    rig.disconnected(SettingsAccountActions::FlowError(DeleteError(DeleteError::linkRevocationFailed)), true);
    EXPECT_EQ(rig.errorLine(), DeleteError(DeleteError::linkRevocationFailed).description());
    EXPECT_EQ(rig.takeCalls(), QStringList{"refresh"});

    // The first failure is still on the line, so a disconnect that ends without an error must also
    // take that text away.
    rig.model().disconnectLink();
    rig.disconnected(std::nullopt, false);
    EXPECT_EQ(rig.errorLine(), std::nullopt);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"disconnect(user-a)", "refresh"}));

    // The end of a disconnect asked for by an account that has since left is not told to the next one.
    rig.model().disconnectLink();
    // The account changes between the request and its answer. The log still names user-a, who
    // asked; the error is dropped because user-b is current by then, yet the page refreshes all
    // the same.
    rig.userID = QStringLiteral("user-b");
    rig.disconnected(SettingsAccountActions::FlowError(DeleteError(DeleteError::linkRevocationFailed)), true);
    EXPECT_EQ(rig.errorLine(), std::nullopt);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"disconnect(user-a)", "refresh"}));
}

TEST(LinkWalletSection, IRemovedItClearsTheMarkersOrSaysTheyStayed)
{
    LinkRig rig;
    EXPECT_TRUE(rig.section->warning()->isHidden());
    rig.state.set(&F::linkAuthorizationUncertain, true);
    rig.settle();
    EXPECT_FALSE(rig.section->warning()->isHidden());
    EXPECT_EQ(rig.section->warningLine()->messageLabel()->text(),
              "A Link authorization was interrupted. If Link shows Nembry connected for this computer, remove that "
              "connection in Link before reconnecting.");
    EXPECT_EQ(rig.section->removedItButton()->text(), "I removed it in Link");

    // The failing case goes first: it leaves the warning and its button up for another press, and
    // an error line that the successful press must clear. Both outcomes ask for a refresh.
    rig.clearSucceeds = false;
    clickInWindow(rig.section->removedItButton());
    EXPECT_EQ(rig.errorLine(), "Couldn't clear the Link warning on this computer. Try again.");
    EXPECT_EQ(rig.takeCalls(), (QStringList{"clear(user-a)", "refresh"}));

    rig.clearSucceeds = true;
    clickInWindow(rig.section->removedItButton());
    EXPECT_EQ(rig.errorLine(), std::nullopt);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"clear(user-a)", "refresh"}));
}

} // namespace
} // namespace orvane
