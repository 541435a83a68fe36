// The shopping agent section: turning the agent on and off, the login-code switch, the section's load and what it
// shows, and its place on the Sources page.

#include "DrainKeychainQueue.h"
#include "ShoppingAgentSectionRig.h"

#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsView.h"
#include "sources/OutreachSection.h"
#include "sources/SourcesTab.h"
#include "uikit/HairlineDivider.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSettingRow.h"

#include "FakeHttpServer.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using F = SourcesTabFields;
using Agent = ShoppingAgentSectionModel;
using SetupError = ShoppingAgentSetup::SetupError;
using SetupResult = ShoppingAgentSetup::SetupResult;
using SetupFailure = ShoppingAgentSetup::SetupFailure;

// Planted before an action so that a check can tell an error that was cleared from one that was
// left alone. The login-code row without an account, for example, expects to find it still there.
const QString kOldError = QStringLiteral("an earlier outcome");
// Written with braces and capitals on purpose. The relay must be given
// 3f2504e0-4f89-11d3-9a0c-0305e82c3301, so passing the id on without normalising it would fail the
// login-code table.
const QString kEnrolledDevice = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");

std::optional<QString> errorText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The tables below run all their rows in one fixture, so whatever a row leaves behind reaches the
// next one unless it is reset. Models are local to a row and refer to the state, so they are gone
// before `resetState()` replaces it.
class ShoppingAgentSectionTest : public ShoppingAgentSectionRig {
protected:
    // A fresh page state, as after opening the page again.
    void resetState()
    {
        // This replaces the page state and empties the call log, and nothing more. Stored defaults
        // and the other recorded lists survive, so tests that check those clear them per row.
        state = std::make_unique<SourcesTabState>(*client, *auth, *switches, SourcesTabState::Initial{});
        calls.clear();
    }
};

// Turning on takes two steps, each with a reply held by the rig: the purchase key's registration,
// then the set-up that receives its result. Holding the replies lets the test look at the state in
// between and change the account at either point.
TEST_F(ShoppingAgentSectionTest, TurningOnEndsInTheSetUpsOutcome)
{
    const DeviceKeyEnrollmentResult registered = enrollmentWithDevice(kEnrolledDevice);
    const DeviceKeyEnrollmentResult refused = std::unexpected(DeviceKeyEnrollmentError(EngineAPIError::timeout()));
    const struct {
        const char* name;
        bool signedIn;
        bool helper;
        // Absent: nothing may be sent.
        std::optional<DeviceKeyEnrollmentResult> registration;
        // An empty value is success. It goes unused in the rows that are refused before anything
        // is sent.
        SetupResult outcome;
        std::optional<QString> error;
        // Another account signs in before this reply (1: the registration's, 2: the set-up's): only busy ends.
        int switchBefore = 0;
    } rows[] = {
        {"signed out", false, true, std::nullopt, {}, ShoppingAgentSetup::description(SetupError::signedOut)},
        {"no helper beside the executable",
         true,
         false,
         std::nullopt,
         {},
         ShoppingAgentSetup::description(SetupError::hostMissing)},
        {"the registration fails", true, true, refused, std::unexpected(SetupFailure(refused.error())),
         errorText(Agent::kTurnOnFailed)},
        {"the set-up fails", true, true, registered, std::unexpected(SetupFailure(SetupError::installFailed)),
         ShoppingAgentSetup::description(SetupError::installFailed)},
        {"set up", true, true, registered, {}, std::nullopt},
        {"another account before the registration's reply", true, true, registered, {}, std::nullopt, 1},
        {"another account before the set-up's reply", true, true, registered, {}, std::nullopt, 2},
    };
    // The set-up is expected to receive the helper's canonical path, so the expectation resolves
    // links in the temporary folder as well.
    const QString hostPath = QFileInfo(bin.filePath("orvane-nm-host")).canonicalFilePath();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetState();
        state->set(&F::shoppingAgentError, std::optional(kOldError));
        userID = row.signedIn ? std::optional(kSectionUser) : std::nullopt;
        // The relay folder contains no helper, so an executable path inside it produces the
        // missing-helper refusal, while `bin` holds both files.
        executable = row.helper ? bin.filePath("Orvane") : relayFolder.filePath("Orvane");
        // The rig's dependencies read `userID` and `executable` when they are called, not when
        // they are built. That is why changing `userID` further down acts as an account switch for
        // a model that already exists.
        ShoppingAgentSectionModel model(*state, deps());

        model.setShoppingAgent(true);
        // These refusals happen inside the call itself: no request is recorded, and the outcome is
        // already in the state when it returns.
        if (!row.registration) {
            EXPECT_TRUE(takeCalls().isEmpty());
        } else {
            // Busy, still showing off, no old outcome; the registration's result goes on to the set-up unchanged.
            EXPECT_TRUE(fields().shoppingAgentBusy);
            EXPECT_FALSE(fields().shoppingAgentOn);
            EXPECT_EQ(fields().shoppingAgentError, std::nullopt);
            EXPECT_EQ(takeCalls(), QStringList{"enroll"});
            if (row.switchBefore == 1)
                userID = QStringLiteral("someone-else");
            // Taking the reply out of the list as it is answered leaves the list empty for the
            // next row, so `takeFirst()` can't pick up a stale one.
            enrollReplies.takeFirst()(*row.registration);
            if (row.switchBefore == 1) {
                EXPECT_TRUE(takeCalls().isEmpty()) << "nothing is set up for the account that left";
            } else {
                // A refused registration gets here too. The model doesn't stop at the error but
                // hands it to the set-up, whose reply then decides the message.
                EXPECT_EQ(takeCalls(), QStringList{"didEnroll"});
                EXPECT_EQ(registrations.takeFirst(), *row.registration);
                // The user id is passed on as the account has it, capitals included. The
                // lower-cased form is for the defaults keys.
                EXPECT_EQ(std::exchange(enrolledFor, {}), (QStringList{kSectionUser, hostPath}));
                EXPECT_TRUE(fields().shoppingAgentBusy);
                if (row.switchBefore == 2)
                    userID = QStringLiteral("someone-else");
                setupReplies.takeFirst()(row.outcome);
            }
        }
        EXPECT_FALSE(fields().shoppingAgentBusy);
        // No error isn't enough to show the switch on. If the account changes before the set-up's
        // reply, the outcome is a success and the error is absent, yet `switchBefore` is 2, so the
        // expected value is false.
        EXPECT_EQ(fields().shoppingAgentOn, !row.error && row.switchBefore == 0);
        EXPECT_EQ(fields().shoppingAgentError, row.error);
        // The agent switch itself is written by the set-up, never here.
        EXPECT_FALSE(defaults()->contains(agentKey()));
    }
}

// The same two steps, seen through the real widget. It follows the state and not the click, so it
// stays unchecked until the set-up has succeeded.
TEST_F(ShoppingAgentSectionTest, TheSwitchShowsOffAndIsDisabledUntilTheOutcome)
{
    // Availability is set by hand because no load runs here. Without it, and with the agent off,
    // the Chrome block would be hidden and couldn't be clicked.
    state->set(&F::shoppingAgentAvailable, true);
    ShownSection shown(*state, deps());
    SettingsSwitch* agent = shown.section->agentSwitch();
    ASSERT_TRUE(agent->isVisible());
    EXPECT_TRUE(agent->isEnabled());

    shown.click(agent);
    EXPECT_EQ(takeCalls(), QStringList{"enroll"});
    EXPECT_FALSE(agent->isChecked());
    EXPECT_FALSE(agent->isEnabled());
    // A second click while it runs starts nothing.
    shown.click(agent);
    EXPECT_TRUE(takeCalls().isEmpty());

    enrollReplies.takeFirst()(enrollmentWithDevice(kEnrolledDevice));
    // The registration's reply has to be given first, since handling it is what puts an entry in
    // `setupReplies`.
    setupReplies.takeFirst()({});
    shown.settle();
    EXPECT_TRUE(agent->isChecked());
    EXPECT_TRUE(agent->isEnabled());
    // On: the login-code row appears, with its switch enabled.
    EXPECT_TRUE(shown.section->loginCodesBlock()->isVisible());
    EXPECT_TRUE(shown.section->loginCodesSwitch()->isEnabled());
}

// Whether the teardown runs depends on two things: this account's agent key must be stored, and
// the host state must not belong to someone else. A host state with no holder counts as removable.
TEST_F(ShoppingAgentSectionTest, TurningOffRemovesOnlyWhatIsThisAccounts)
{
    // This key has no user id in it, so it is shared by the accounts on this computer. It is set
    // when a teardown fails and removed when one succeeds, and a turn-off that skips the teardown
    // leaves it as it was.
    const QString pending = QStringLiteral("shoppingAgentTeardownPending");
    const struct {
        const char* name;
        bool keyOn;
        std::optional<QString> holder;
        bool teardownSucceeds;
        bool pendingBefore;
        QStringList calls;
        // Absent means the key isn't stored at all, which differs from a stored false.
        std::optional<bool> pendingAfter;
        std::optional<QString> error;
    } rows[] = {
        {"the key already gone", false, std::nullopt, true, false, {}, std::nullopt, std::nullopt},
        {"another account's host state",
         true,
         QStringLiteral("9b2f1a64-0c5e-4a8f-9d3b-6e7a1c2d3f40"),
         false,
         true,
         {"currentState"},
         true,
         std::nullopt},
        {"no host state, teardown fails",
         true,
         std::nullopt,
         false,
         false,
         {"currentState", "teardown"},
         true,
         errorText(Agent::kTeardownPending)},
        {"this account's host state, teardown succeeds",
         true,
         kSectionUserLower,
         true,
         true,
         {"currentState", "teardown"},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetState();
        // Defaults outlive `resetState()`, so both keys are removed before the row writes its own
        // starting values.
        defaults()->remove(agentKey());
        defaults()->remove(pending);
        if (row.keyOn)
            defaults()->setBool(agentKey(), true);
        if (row.pendingBefore)
            defaults()->setBool(pending, true);
        hostStateUser = row.holder;
        teardownSucceeds = row.teardownSucceeds;
        // The state says on in every row, even where the key is already gone. That row shows that
        // the switch still goes off and the old error is cleared when there is nothing to tear
        // down.
        state->set(&F::shoppingAgentOn, true);
        state->set(&F::shoppingAgentError, std::optional(kOldError));
        ShoppingAgentSectionModel model(*state, deps());

        model.setShoppingAgent(false);
        // The host state is read and removed on the keychain queue, so the calls and the final
        // error can be checked once it has drained.
        ASSERT_TRUE(drainKeychainQueue());
        EXPECT_FALSE(fields().shoppingAgentOn);
        EXPECT_EQ(takeCalls(), row.calls);
        EXPECT_FALSE(defaults()->contains(agentKey()));
        EXPECT_EQ(defaults()->boolValue(pending), row.pendingAfter);
        EXPECT_EQ(fields().shoppingAgentError, row.error);
    }
}

// Changing the login-code switch rewrites the host state first, then the relay file, and then
// stores and shows what really holds. A failure on the way on falls back to off. On the way off,
// the relay is still switched off even if the host state couldn't be rewritten.
TEST_F(ShoppingAgentSectionTest, LoginCodeSwitchTable)
{
    const QString otherUser = QStringLiteral("9b2f1a64-0c5e-4a8f-9d3b-6e7a1c2d3f40");
    // The form the relay expects: lower case and without braces, unlike the constant it is made
    // from.
    const QString device = QUuid::fromString(kEnrolledDevice).toString(QUuid::WithoutBraces).toLower();
    // How the fake relay file reacts to a write. `follows` ends on when the switch is on and a
    // device id is given; the stuck values ignore the write and keep reporting on or off.
    enum class File { follows, stuckOn, stuckOff };
    const struct {
        const char* name;
        bool signedIn;
        bool to;
        bool agentOn;
        // What `setLoginCodes` answers. When false, turning on stops there without touching the
        // relay file. Turning off goes on to sync the relay without a device id, then reads the
        // host state to see whose it is.
        bool rewritten;
        File file;
        bool device;
        // Matters when a turn-off couldn't rewrite the host state. It is an error if the state
        // belongs to this account; with another holder or none, nothing of this account's is left
        // on, so no error is shown.
        std::optional<QString> holder;
        QStringList calls;
        // The arguments of the relay write, or absent when none may happen. Without an enrollment
        // the device id is absent and the fake file answers off, yet the switch stays on without
        // an error, because there is no device to write for yet.
        std::optional<RelaySync> sync;
        std::optional<bool> stored; // absent: nothing stored
        // Can differ from what was asked. With the file stuck on, a request for off ends shown and
        // stored as on, so the switch doesn't claim that codes have stopped.
        bool shown;
        std::optional<QString> error;
    } rows[] = {
        {"no account",
         false,
         false,
         true,
         true,
         File::follows,
         true,
         std::nullopt,
         {},
         std::nullopt,
         std::nullopt,
         true,
         kOldError},
        {"agent off: a preference only",
         true,
         false,
         false,
         true,
         File::follows,
         true,
         std::nullopt,
         {},
         std::nullopt,
         false,
         false,
         std::nullopt},
        {"on without an enrollment",
         true,
         true,
         true,
         true,
         File::follows,
         false,
         std::nullopt,
         {"setLoginCodes", "syncRelay"},
         RelaySync{kSectionUser, true, std::nullopt},
         true,
         true,
         std::nullopt},
        {"on with a device",
         true,
         true,
         true,
         true,
         File::follows,
         true,
         std::nullopt,
         {"setLoginCodes", "syncRelay"},
         RelaySync{kSectionUser, true, device},
         true,
         true,
         std::nullopt},
        {"off, the file stuck on",
         true,
         false,
         true,
         true,
         File::stuckOn,
         true,
         std::nullopt,
         {"setLoginCodes", "syncRelay"},
         RelaySync{kSectionUser, false, device},
         true,
         true,
         errorText(Agent::kRelayFileNotOff)},
        {"on, the file not written",
         true,
         true,
         true,
         true,
         File::stuckOff,
         true,
         std::nullopt,
         {"setLoginCodes", "syncRelay"},
         RelaySync{kSectionUser, true, device},
         false,
         false,
         errorText(Agent::kRelayFileNotOn)},
        {"on, the host state not rewritten",
         true,
         true,
         true,
         false,
         File::follows,
         true,
         std::nullopt,
         {"setLoginCodes"},
         std::nullopt,
         false,
         false,
         errorText(Agent::kHostStateNotOn)},
        {"off, this account's host state not rewritten",
         true,
         false,
         true,
         false,
         File::follows,
         true,
         kSectionUserLower,
         {"setLoginCodes", "syncRelay", "currentState"},
         RelaySync{kSectionUser, false, std::nullopt},
         false,
         false,
         errorText(Agent::kHostStateNotOff)},
        {"off, another account's host state",
         true,
         false,
         true,
         false,
         File::follows,
         true,
         otherUser,
         {"setLoginCodes", "syncRelay", "currentState"},
         RelaySync{kSectionUser, false, std::nullopt},
         false,
         false,
         std::nullopt},
        {"off, no host state",
         true,
         false,
         true,
         false,
         File::follows,
         true,
         std::nullopt,
         {"setLoginCodes", "syncRelay", "currentState"},
         RelaySync{kSectionUser, false, std::nullopt},
         false,
         false,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        resetState();
        // `resetState()` doesn't empty these two lists, and the checks below compare the whole
        // list of writes and the first sync, so leftovers from an earlier row would be mistaken
        // for this one's.
        relaySyncs.clear();
        loginCodeWrites.clear();
        defaults()->remove(relayKey());
        defaults()->setBool(agentKey(), row.agentOn);
        userID = row.signedIn ? std::optional(kSectionUser) : std::nullopt;
        loginCodesRewritten = row.rewritten;
        relayFileStuck = row.file != File::follows;
        // The starting state of the file. It matters for the stuck cases, where the fake never
        // updates it: `stuckOn` starts and stays true, `stuckOff` starts and stays false.
        relayFile = row.file == File::stuckOn;
        enrollment = row.device ? std::optional(enrollmentWithDevice(kEnrolledDevice)) : std::nullopt;
        hostStateUser = row.holder;
        // On in every row, including the one whose stored agent key is off. That row expects no
        // calls, so the stored key decides whether the host is touched, not the field on the page.
        state->set(&F::shoppingAgentOn, true);
        // Starts opposite to the request, so a switch that ends where it was asked to go has
        // really moved, and the row without an account shows that it stayed put.
        state->set(&F::otpRelayOn, !row.to);
        state->set(&F::shoppingAgentError, std::optional(kOldError));
        ShoppingAgentSectionModel model(*state, deps());

        model.setOtpRelay(row.to);
        ASSERT_TRUE(drainKeychainQueue());
        EXPECT_EQ(takeCalls(), row.calls);
        if (!row.calls.isEmpty()) {
            EXPECT_EQ(loginCodeWrites, (QList<std::pair<QString, bool>>{{kSectionUser, row.to}}));
        }
        // Turns an empty list into an absent value, so one comparison covers both "no sync" and "a
        // sync with these arguments".
        EXPECT_EQ(relaySyncs.isEmpty() ? std::nullopt : std::optional(relaySyncs.first()), row.sync);
        EXPECT_EQ(defaults()->boolValue(relayKey()), row.stored);
        EXPECT_EQ(fields().otpRelayOn, row.shown);
        EXPECT_EQ(fields().shoppingAgentError, row.error);
    }
}

// A load reads the two stored switches straight away and sends three independent requests. The
// status replies are held by the rig, so the test can deliver them out of order and after the
// account has changed.
TEST_F(ShoppingAgentSectionTest, TheLoadRereadsBothSwitchesAndAsksForTheRestAtOnce)
{
    ShoppingAgentSectionModel model(*state, deps());
    // A relay key never written reads as on; the agent key as off.
    model.loadShoppingAgentState();
    EXPECT_EQ(takeCalls(), (QStringList{"status", "outreach", "area"})) << "all three out before any reply";
    EXPECT_FALSE(fields().shoppingAgentOn);
    EXPECT_TRUE(fields().otpRelayOn);

    defaults()->setBool(agentKey(), true);
    // Stored as the opposite of the default, so the switch going off proves that the key was read
    // again.
    defaults()->setBool(relayKey(), false);
    state->set(&F::shoppingAgentError, std::optional(kOldError));
    model.loadShoppingAgentState();
    EXPECT_TRUE(fields().shoppingAgentOn);
    EXPECT_FALSE(fields().otpRelayOn);
    EXPECT_EQ(fields().shoppingAgentError, kOldError) << "a reload keeps the last outcome";

    // Replies in any order: whichever arrives last counts.
    statusReplies.takeLast()(true);
    EXPECT_TRUE(fields().shoppingAgentAvailable);
    // Two loads have run, and `takeLast()` already used up the second one's reply, so this answer
    // belongs to the first load. It is the older request, but it arrives later and therefore
    // decides.
    statusReplies.takeLast()(false);
    EXPECT_FALSE(fields().shoppingAgentAvailable);

    // The offer of an account that has left is not shown.
    model.loadShoppingAgentState();
    // Changed after the request went out and before its reply. Availability is false at this
    // point, so if the late true were accepted it would show.
    userID = QStringLiteral("someone-else");
    statusReplies.takeLast()(true);
    EXPECT_FALSE(fields().shoppingAgentAvailable);

    // Signed out: both off, whatever is stored.
    userID.reset();
    // Both keys now hold true, so the two switches reading off below can't come from storage and
    // must come from there being no account.
    defaults()->setBool(relayKey(), true);
    model.loadShoppingAgentState();
    EXPECT_FALSE(fields().shoppingAgentOn);
    EXPECT_FALSE(fields().otpRelayOn);
}

// One section lives through all the rows, so each row tests a change from the one before as well
// as a final picture. The last row repeats the first to show that the blocks are hidden again.
TEST_F(ShoppingAgentSectionTest, TheSectionShowsWhatTheStateAndTheEngineOffer)
{
    ShownSection shown(*state, deps());
    ShoppingAgentSection& section = *shown.section;
    QList<bool> presence;
    // Rows two to five keep the section present and the first row leaves it absent as it began, so
    // six rows should produce two signals: true at the second row and false at the last.
    QObject::connect(&section, &ShoppingAgentSection::presenceChanged, [&](bool present) { presence << present; });

    const struct {
        const char* name;
        bool available;
        bool on;
        bool contactSeller;
        bool present;
        // The Chrome block shows when the agent is either offered or on. An agent that is already
        // on can therefore still be turned off when the status says it isn't offered.
        bool chrome;
        bool loginCodes;
        bool outreach;
        // The divider separates the agent's part from the outreach part, so it needs both.
        // Outreach alone must not begin with a stray line.
        bool divider;
    } rows[] = {
        {"nothing offered", false, false, false, false, false, false, false, false},
        {"the agent offered", true, false, false, true, true, false, false, false},
        {"the status failed but the agent is on here", false, true, false, true, true, true, false, false},
        {"outreach only", false, false, true, true, false, false, true, false},
        {"everything", true, true, true, true, true, true, true, true},
        {"nothing offered again", false, false, false, false, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        state->set(&F::shoppingAgentAvailable, row.available);
        state->set(&F::shoppingAgentOn, row.on);
        // The outreach offer lives in the client and not in the page state, so the section has to
        // react to two sources.
        client->setContactSellerAvailable(row.contactSeller);
        shown.settle();
        EXPECT_EQ(section.isPresent(), row.present);
        EXPECT_EQ(section.card()->isVisible(), row.present);
        EXPECT_EQ(section.chromeBlock()->isVisible(), row.chrome);
        EXPECT_EQ(section.loginCodesBlock()->isVisible(), row.loginCodes);
        EXPECT_EQ(section.outreachSection()->isVisible(), row.outreach);
        EXPECT_EQ(section.outreachDivider()->isVisible(), row.divider);
    }
    // The page hears of each change of presence once.
    EXPECT_EQ(presence, (QList<bool>{true, false}));

    state->set(&F::shoppingAgentAvailable, true);
    state->set(&F::shoppingAgentOn, true);
    shown.settle();
    // Compared in upper case, so the check holds whether the capitals are in the text or added
    // when it is drawn.
    EXPECT_EQ(section.card()->label()->text().toUpper(), QStringLiteral("SHOPPING AGENT"));
    EXPECT_EQ(section.chromeRow()->titleLabel()->text(), "Check out in Chrome");
    EXPECT_EQ(section.loginCodesRow()->titleLabel()->text(), "Use login codes texted to your phone during checkout");
    EXPECT_FALSE(section.statusLine()->isVisible());
    state->set(&F::shoppingAgentError, errorText(Agent::kHostStateNotOn));
    shown.settle();
    EXPECT_TRUE(section.statusLine()->isVisible());
    EXPECT_EQ(section.statusLine()->messageLabel()->text(), QString::fromUtf8(Agent::kHostStateNotOn));
    EXPECT_TRUE(section.statusLine()->look().symbol.startsWith("exclamationmark"));
}

// The widget flips itself on a click, before the model has decided. When the model refuses, the
// state doesn't change, so the section must set the widget back explicitly.
TEST_F(ShoppingAgentSectionTest, TheLoginCodeSwitchSpringsBackWithoutAnAccount)
{
    state->set(&F::shoppingAgentOn, true);
    ShownSection shown(*state, deps());
    SettingsSwitch* codes = shown.section->loginCodesSwitch();
    ASSERT_TRUE(codes->isVisible());
    // Nothing has been loaded or set for this field, so the check rests on a fresh page state
    // having login codes on.
    ASSERT_TRUE(codes->isChecked());

    userID.reset();
    shown.click(codes);
    EXPECT_TRUE(codes->isChecked());
    EXPECT_FALSE(defaults()->contains(relayKey()));

    userID = kSectionUser;
    // With the agent key stored as off, the click changes the preference and nothing else. The
    // change is therefore complete when `click()` returns, with no relay or host reply to arrange.
    defaults()->setBool(agentKey(), false);
    shown.click(codes);
    EXPECT_FALSE(codes->isChecked());
    EXPECT_EQ(defaults()->boolValue(relayKey()), false);
}

// Reachability affects what the switch shows and allows, but not what is stored. The stored key
// stays true throughout, so the choice returns with the phone.
TEST_F(ShoppingAgentSectionTest, WithoutAPhoneInReachTheLoginCodeSwitchIsOffSaysHowToPairAndKeepsTheChoice)
{
    defaults()->setBool(agentKey(), true);
    defaults()->setBool(relayKey(), true);
    phone->reachable = false;
    // The service learns of the change through an answer that comes later, so the test waits for
    // it here. Otherwise the section could be built while the phone still counts as reachable.
    ASSERT_TRUE(phoneSettles());
    state->set(&F::shoppingAgentOn, true);
    // State and stored key both say on, so the unchecked switch below can be explained by the
    // phone alone.
    state->set(&F::otpRelayOn, true);
    ShownSection shown(*state, deps());
    SettingsSwitch* codes = shown.section->loginCodesSwitch();
    OVLabel* detail = shown.section->loginCodesRow()->detailLabel();
    ASSERT_TRUE(codes->isVisible());
    EXPECT_FALSE(codes->isChecked());
    EXPECT_FALSE(codes->isEnabled());
    EXPECT_EQ(detail->text(), "Pair your phone with KDE Connect to use the sign-in codes stores text to it.");

    shown.click(codes);
    EXPECT_FALSE(codes->isChecked());
    // Even asked past the switch, nothing is turned on without a phone.
    state->set(&F::otpRelayOn, false);
    // Goes straight to the model, which must refuse by itself and not rely on the widget being
    // disabled. The agent key is on, so with a phone in reach this would have rewritten the host
    // state and synced the relay.
    shown.section->model().setOtpRelay(true);
    EXPECT_TRUE(takeCalls().isEmpty()) << "neither the host's settings nor the relay file were touched";
    EXPECT_EQ(defaults()->boolValue(relayKey()), true) << "the stored choice waits for the phone";

    // The phone comes into reach: the next look shows the stored choice again, when the answer arrives.
    phone->reachable = true;
    // The state was set to off above, so the phone's return wouldn't be enough: the load has to
    // read the stored key again before the switch can show on.
    shown.section->model().loadShoppingAgentState();
    EXPECT_TRUE(waitUntil([&] { return codes->isChecked() && codes->isEnabled(); }));
    EXPECT_TRUE(detail->text().contains("through KDE Connect"));
}

// The page as the settings window makes it, with the live wiring, against a fake server.
class ShoppingAgentSectionWiring : public PipelineFixture {};

TEST_F(ShoppingAgentSectionWiring, TheSettingsWindowsSourcesPageHoldsTheSectionAndLoadsIt)
{
    signIn();
    // Unlike the rig's manager, whose callback never answers, this one replies at once with no
    // value, so nothing is left waiting on it.
    AuthManager manager([](auto done) { done(std::nullopt); });
    // The router is shared by the whole process. The page is chosen before the view is made, so
    // the view opens on Sources and the cast below finds that page.
    SettingsRouter::shared().setPage(SettingsPage::sources);
    SettingsView view(*client, nullptr, manager, {});
    view.show();
    auto* page = qobject_cast<SourcesTab*>(view.pageContent());
    ASSERT_NE(page, nullptr);
    // `findChild` searches the slot's whole subtree, so the section is found however deeply the
    // page nests it.
    auto* section = page->shoppingAgentSlot()->findChild<ShoppingAgentSection*>();
    ASSERT_NE(section, nullptr);

    // Showing the page ran the section's load: the status and the area went to the server.
    EXPECT_TRUE(waitUntil([&] { return server.hits("GET", "/api/v1/commerce/executor/status") >= 1; }, 10s));
    // At least one hit is enough, so a load that runs more than once doesn't fail the test.
    EXPECT_TRUE(waitUntil([&] { return server.hits("GET", "/api/v1/commerce/outreach/settings") >= 1; }, 10s));
    // Nothing offered: no section, and no room kept for it.
    EXPECT_FALSE(section->isPresent());
    // `isVisibleTo` asks whether the slot would show if the page did, so the result reflects the
    // slot's own hiding and not whether the window is on screen.
    EXPECT_FALSE(page->shoppingAgentSlot()->isVisibleTo(page));

    // The shared router outlives this test, so it is moved off Sources and a view made later in
    // the same process doesn't open on that page.
    SettingsRouter::shared().setPage(SettingsPage::about);
}

} // namespace
} // namespace orvane
