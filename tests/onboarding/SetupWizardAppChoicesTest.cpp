/*
 * Drives the wizard model through its source choices step and its finish, without a window.
 * Opening step 4 starts two reads, the Gmail status and the saved settings, which the fakes hold
 * until a test answers them; only when both have succeeded is the draft filled in and Continue
 * allowed. Continue then checks disk access, sends one PUT with the switches, and on success
 * passes Gmail changes on and moves to step 5. The fixture's world lives through a whole test
 * while open() builds a new model, so tests that loop must clear what the last round left in it.
 * The finish test builds its own world for each case.
 */
#include "onboarding/SetupWizardModel.h"

#include "account/DiscoveryConsent.h"
#include "sources/SourceDescriptor.h"
#include "uikit/SymbolImage.h"

#include "FakeHttpServer.h"
#include "QtPrinters.h"
#include "WaitUntil.h"
#include "WizardWorld.h"
#include "engine/SourceSettings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Row = OnboardingSourceRows::Row;

// Putting this path in world.files is how a test makes WhatsApp count as installed.
const QString kWhatsAppStore = WizardWorld::kHome
                               + QStringLiteral(
                                   "/Library/Group Containers/group.net.whatsapp.WhatsApp.shared/ChatStorage.sqlite");
const QString kNeedsAccess = QString::fromUtf8(SetupWizardModel::kNeedsDiskAccessMessage);
const QString kSaveFailed = QString::fromUtf8(SourceChoiceDraft::kSaveFailedMessage);

// The first field says whether choices were ever recorded. False makes the model preselect
// sources; true makes it keep to the map, even an empty one.
SourceSettings newAccount()
{
    return SourceSettings{false, {}};
}

// A key left out of the map counts as off: recorded with only whatsapp gives a draft with only
// whatsapp on.
SourceSettings recorded(QMap<QString, bool> on)
{
    return SourceSettings{true, std::move(on)};
}

// The switch keys that are on, and "gmail" when the Gmail flag is.
QStringList onKeys(const SourceChoiceDraft& draft)
{
    QStringList out;
    for (auto it = draft.switches.cbegin(); it != draft.switches.cend(); ++it) {
        if (it.value())
            out << it.key();
    }
    if (draft.gmail)
        out << QStringLiteral("gmail");
    // Gmail is a flag outside the switches map and was appended last, so the list needs sorting
    // before it can equal one made with sorted().
    out.sort();
    return out;
}

QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

const QStringList kEverySource = sorted({"imessage", "whatsapp", "ios_calls", "contacts", "browser", "tabs", "gmail"});

class AppChoices : public ::testing::Test {
protected:
    // Step 4 with both reads in flight.
    void open(bool access = true, bool skip = false)
    {
        // Access and the hold on status replies are set before the model exists, so that its first
        // look at the disk sees the wanted state and its status read stays pending.
        world.disk->granted = access;
        world.holdStatus = true;
        model = world.makeModel();
        world.verify(*model);
        if (skip)
            model->skipDiskAccess();
        else
            model->goTo(4);
        // A failed ASSERT leaves only this helper, not the test that called it. The sizes below
        // must be exactly one, so a second open() in the same test needs the earlier reads
        // answered or cleared.
        ASSERT_EQ(model->currentStep(), 4);
        ASSERT_EQ(world.statusReads.size(), 1);
        ASSERT_EQ(world.store.refreshes.size(), 1);
    }

    // Answers both held reads, status first. Settings of nullopt stand for a failed settings read,
    // each account is an address with its sync state, and connectAvailable decides whether Gmail
    // is offered.
    void load(const std::optional<SourceSettings>& settings, const QList<std::pair<QString, bool>>& accounts = {},
              bool connectAvailable = true)
    {
        world.answerStatus(true, accounts, connectAvailable);
        world.store.answer(settings);
    }

    // Returns a copy taken from the model's current rows. Callers that dereference it at once
    // count on the row being there; Gmail's is missing when it is not offered.
    std::optional<Row> row(const QString& key) const
    {
        for (const Row& r : model->sourceRows()) {
            if (r.key == key)
                return r;
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the model goes first, while the fakes it was
    // built with still exist.
    WizardWorld world;
    std::unique_ptr<SetupWizardModel> model;
};

TEST_F(AppChoices, BothReadsInEitherOrderThenPreselect)
{
    // Both orders must end in the same state. In between, one reply alone must leave the draft
    // empty and Continue off.
    for (const bool statusFirst : {true, false}) {
        SCOPED_TRACE(statusFirst ? "status first" : "settings first");
        world.files = {kWhatsAppStore};
        open();
        EXPECT_FALSE(model->canContinue());
        EXPECT_FALSE(model->isRowCheckboxEnabled(*row("imessage")));
        EXPECT_FALSE(model->isContactsCheckboxEnabled());
        if (statusFirst)
            world.answerStatus(true);
        else
            world.store.answer(newAccount());
        EXPECT_FALSE(model->canContinue());
        EXPECT_EQ(onKeys(model->sourceDraft()), QStringList()) << "nothing before both reads";
        if (statusFirst)
            world.store.answer(newAccount());
        else
            world.answerStatus(true);
        EXPECT_TRUE(model->canContinue());
        EXPECT_EQ(model->sourceLoad(), (SourceChoiceLoad{true, true}));
        EXPECT_EQ(onKeys(model->sourceDraft()), kEverySource);
        EXPECT_TRUE(model->isRowCheckboxEnabled(*row("whatsapp")));
        EXPECT_TRUE(model->sourceDraft().edited.isEmpty()) << "preselection marks nothing edited";
        EXPECT_FALSE(model->loadFailureShown());
    }
}

TEST_F(AppChoices, RepliesOfAnOlderLoadAreIgnored)
{
    open();
    // Each arrival at step 4 starts a load with a new ID. Going back to 3 and forward again leaves
    // the first load's replies outstanding, and they must not count for the second.
    const QUuid first = model->sourceLoadID();
    model->goTo(3);
    model->goTo(4);
    ASSERT_NE(model->sourceLoadID(), first);
    world.answerStatus(false); // the first load's reply
    EXPECT_EQ(model->sourceLoad(), SourceChoiceLoad{});
    // Hands the model a failed settings read under the old ID. Were the ID not compared, this
    // would mark the current load as failed; the state must stay as it was when the load began.
    model->savedChoicesLoaded(std::nullopt, first);
    EXPECT_EQ(model->sourceLoad(), SourceChoiceLoad{});
    world.answerStatus(true);
    world.store.answer(newAccount());
    EXPECT_EQ(model->sourceLoad(), (SourceChoiceLoad{true, true}));
}

TEST_F(AppChoices, AFailedReadBlocksUntilTryAgainWhichKeepsEdits)
{
    for (const bool statusFails : {true, false}) {
        SCOPED_TRACE(statusFails ? "status failed" : "settings failed");
        open();
        // Exactly one of the two reads fails in each round: first status fails and settings
        // arrive, then the other way round. Either one is enough to block the step.
        world.answerStatus(!statusFails);
        world.store.answer(statusFails ? std::optional(recorded({})) : std::nullopt);
        EXPECT_TRUE(model->loadFailureShown());
        EXPECT_FALSE(model->canContinue());
        for (const Row& r : model->sourceRows())
            EXPECT_FALSE(model->isRowCheckboxEnabled(r)) << r.key.toStdString();
        EXPECT_FALSE(model->isContactsCheckboxEnabled());
        // Saving is refused in the model itself, not just by a disabled button, so choices that
        // were never read cannot be overwritten.
        model->saveSourceChoices();
        EXPECT_TRUE(world.store.puts.isEmpty());

        // The draft takes an edit even while the load has failed. The retry reports imessage off
        // and whatsapp on; the edit wins for imessage, so both end up on.
        model->setSourceBinding(QStringLiteral("imessage"), true);
        model->loadSourceChoices(); // "Try again"
        EXPECT_FALSE(model->loadFailureShown()) << "a new load is under way";
        load(recorded({{"imessage", false}, {"whatsapp", true}}));
        EXPECT_TRUE(model->canContinue());
        EXPECT_EQ(onKeys(model->sourceDraft()), sorted({"imessage", "whatsapp"})) << "the edit survives the retry";

        // Unlike a retry, leaving the step and coming back drops the edits: the same reply now
        // gives whatsapp alone.
        model->goTo(3);
        model->goTo(4);
        load(recorded({{"imessage", false}, {"whatsapp", true}}));
        EXPECT_EQ(onKeys(model->sourceDraft()), QStringList{"whatsapp"}) << "a new visit starts from a fresh draft";
        world.statusReads.clear();
    }
}

TEST_F(AppChoices, Preselection)
{
    // For a new account a source is preselected only if it can be read: without disk access just
    // Gmail remains, and a missing WhatsApp is left off. Recorded choices are taken as they are,
    // with or without access, and only the notice differs after a skip.
    const struct {
        const char* name;
        bool access;
        bool skip;
        bool whatsappPresent;
        std::optional<SourceSettings> settings;
        bool gmailOffered;
        QStringList on;
        std::optional<QString> notice;
    } cases[] = {
        {"new account, everything there", true, false, true, newAccount(), true, kEverySource, std::nullopt},
        {"WhatsApp not installed", true, false, false, newAccount(), true,
         sorted({"imessage", "ios_calls", "contacts", "browser", "tabs", "gmail"}), std::nullopt},
        {"Gmail not offered", true, false, true, newAccount(), false,
         sorted({"imessage", "whatsapp", "ios_calls", "contacts", "browser", "tabs"}), std::nullopt},
        {"skipped without access",
         false,
         true,
         true,
         newAccount(),
         true,
         {"gmail"},
         QString::fromUtf8(SetupWizardModel::kSkipNoticeNewAccount)},
        {"recorded choices", true, false, true, recorded({{"whatsapp", true}}), true, {"whatsapp"}, std::nullopt},
        {"recorded choices, skipped",
         false,
         true,
         true,
         recorded({{"whatsapp", true}}),
         true,
         {"whatsapp"},
         QString::fromUtf8(SetupWizardModel::kSkipNoticeRecorded)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.files = c.whatsappPresent ? QSet<QString>{kWhatsAppStore} : QSet<QString>{};
        // The world is shared by all cases, so settings kept by the store must not carry over into
        // the next one.
        world.store.stored.reset();
        open(c.access, c.skip);
        load(c.settings, {}, c.gmailOffered);
        EXPECT_EQ(onKeys(model->sourceDraft()), c.on);
        EXPECT_EQ(model->skipNotice(), c.notice);
        EXPECT_EQ(row("gmail").has_value(), c.gmailOffered);
        const Row whatsapp = *row("whatsapp");
        EXPECT_EQ(model->isRowPresent(whatsapp), c.whatsappPresent);
        // A missing app that is on can be turned off; one that is off cannot be turned on.
        EXPECT_EQ(model->isRowCheckboxEnabled(whatsapp), c.whatsappPresent || model->sourceBinding("whatsapp"));
        world.statusReads.clear();
    }
}

// Sources whose apps this computer cannot have are named as not available here, never described or preselected.
TEST_F(AppChoices, SourcesThisComputerCannotHaveAreOffAndSaySo)
{
    // These are names of apps, not of switches: "safari" is absent while the browser source stays,
    // because Chrome can still supply it.
    world.apps.fake->absent = {"imessage", "ios_calls", "contacts", "safari"};
    world.files = {kWhatsAppStore};
    open();
    load(newAccount());
    // Contacts has no row to show it as unavailable, so the draft is the only place where its
    // being off can be seen.
    EXPECT_EQ(onKeys(model->sourceDraft()), sorted({"whatsapp", "browser", "tabs", "gmail"}));
    for (const char* key : {"imessage", "ios_calls"}) {
        const Row absent = *row(key);
        EXPECT_EQ(absent.detail, "Not available on this computer") << key;
        EXPECT_FALSE(model->isRowPresent(absent)) << key;
        EXPECT_FALSE(model->isRowCheckboxEnabled(absent)) << key;
    }
    // With Safari gone the shared row narrows to Chrome in its name, icon and detail, and still
    // counts as present.
    const Row browser = *row("browser");
    EXPECT_EQ(browser.name, "Chrome");
    EXPECT_EQ(symbolIconName(browser.icon), std::optional<QString>("browser-chrome")) << "Chrome's mark, not Safari's";
    EXPECT_FALSE(browser.detail.contains("Safari"));
    EXPECT_TRUE(model->isRowPresent(browser));
}

TEST_F(AppChoices, AnEditBeforeTheSecondReplySurvivesThePreselection)
{
    world.files = {kWhatsAppStore};
    open();
    world.answerStatus(true);
    // Nothing is preselected yet, so these switches are already off; what matters is that they are
    // now marked as edited. Of the seven sources the preselection would turn on, it must leave out
    // imessage, browser and also tabs, which the browser row controls.
    model->setSourceBinding(QStringLiteral("imessage"), false);
    model->setSourceBinding(QStringLiteral("browser"), false);
    world.store.answer(newAccount());
    EXPECT_EQ(onKeys(model->sourceDraft()), sorted({"whatsapp", "ios_calls", "contacts", "gmail"}));
}

TEST_F(AppChoices, TheBrowserHistoryRowStandsForBothBrowserSwitches)
{
    open();
    // Only tabs is recorded as on, a state the single row cannot produce itself because it writes
    // both keys together.
    load(recorded({{"tabs", true}}));
    EXPECT_TRUE(model->sourceBinding(QStringLiteral("browser"))) << "on while either key is on";
    model->setSourceBinding(QStringLiteral("browser"), false);
    EXPECT_FALSE(model->sourceDraft().switches.value("browser"));
    EXPECT_FALSE(model->sourceDraft().switches.value("tabs"));
    model->setSourceBinding(QStringLiteral("browser"), true);
    EXPECT_TRUE(model->sourceDraft().switches.value("browser"));
    EXPECT_TRUE(model->sourceDraft().switches.value("tabs"));
    // Both keys have to be marked as edited. With browser alone marked, a later reply could set
    // tabs against the user's choice.
    EXPECT_TRUE(model->sourceDraft().edited.contains("tabs"));
}

TEST_F(AppChoices, SaveGate)
{
    // The gate is about local sources that are being turned on. Without access, imessage going
    // from off to on is refused, while imessage that was already on in the recorded choices may be
    // saved again.
    const struct {
        const char* name;
        bool accessAtSave; // the fresh probe at Continue; the published value stays as opened
        bool skip;
        QMap<QString, bool> recordedOn;
        std::optional<QString> error;
    } cases[] = {
        {"no access, newly ticked local source", false, false, {{"imessage", false}}, kNeedsAccess},
        {"no access, skipped, newly ticked", false, true, {{"imessage", false}}, kNeedsAccess},
        {"no access, already on in the recorded choices", false, true, {{"imessage", true}}, std::nullopt},
        {"access, skipped earlier", true, true, {{"imessage", false}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case opens with access and loses it just before Continue, the last one opens
        // without and gains it. Both results follow the state at the save, not the one at opening.
        open(!c.skip, c.skip);
        load(recorded(c.recordedOn));
        model->setSourceBinding(QStringLiteral("imessage"), true);
        world.disk->granted = c.accessAtSave;
        model->handleContinue();
        EXPECT_EQ(model->sourcesError(), c.error);
        // A refused save must not look as if it were under way. When there is no error the PUT is
        // still waiting for its reply, so saving may be true.
        EXPECT_FALSE(model->savingSources() && c.error);
        if (c.error) {
            EXPECT_TRUE(world.store.puts.isEmpty());
            EXPECT_EQ(model->currentStep(), 4);
        } else {
            ASSERT_EQ(world.store.puts.size(), 1);
            EXPECT_TRUE(world.store.puts[0].sources.value("imessage"));
            // The PUT carries a value for each switch key, not just the changed one. QMap returns
            // its keys in order, hence the sorted list to compare with.
            EXPECT_EQ(world.store.puts[0].sources.keys(), sorted(SourceDescriptor::switchKeys()));
            world.store.answerPut(true);
            EXPECT_EQ(model->currentStep(), 5);
            EXPECT_EQ(model->sourcesError(), std::nullopt);
        }
        world.store.puts.clear();
        world.statusReads.clear();
    }
}

TEST_F(AppChoices, ASaveSendsOnePutAndReportsAFailedOne)
{
    // Two ways to fail. In the first the PUT is answered with false; in the second it is answered
    // with true, but the store was reset while it was in flight, and that success must not count.
    for (const bool resetMeanwhile : {false, true}) {
        SCOPED_TRACE(resetMeanwhile ? "store reset" : "PUT failed");
        open();
        load(recorded({}));
        model->handleContinue();
        // The second press arrives while the first save is still running and has to be ignored.
        model->handleContinue();
        EXPECT_TRUE(model->savingSources());
        EXPECT_FALSE(model->canContinue());
        ASSERT_EQ(world.store.puts.size(), 1) << "two quick presses, one PUT";
        if (resetMeanwhile)
            world.store.reset();
        world.store.answerPut(resetMeanwhile);
        EXPECT_EQ(model->sourcesError(), kSaveFailed);
        EXPECT_FALSE(model->savingSources());
        EXPECT_EQ(model->currentStep(), 4);
        EXPECT_FALSE(model->loadFailureShown()) << "the save message has the footer";
        world.statusReads.clear();
    }
}

TEST_F(AppChoices, GmailConnectOnlyWhenItWasOffered)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        world.handoffs = 0;
        open();
        load(newAccount(), {}, offered);
        // Sets the flag even in the round where Gmail has no row. The flag alone must not open the
        // sign-in: the status reply has to have offered it as well.
        model->setSourceBinding(QStringLiteral("gmail"), true);
        model->handleContinue();
        world.store.answerPut(true);
        EXPECT_EQ(world.handoffs, offered ? 1 : 0);
        EXPECT_EQ(model->currentStep(), 5) << "the wizard does not wait for the hand-off";
        world.statusReads.clear();
    }
}

TEST_F(AppChoices, GmailSyncChangesGoToTheEngineAndBothFailuresAreNamed)
{
    // Account changes go out over HTTP, so the engine is pointed at a local server with one 400
    // reply queued for each of the two accounts.
    FakeHttpServer server;
    world.engine->setBaseURL(server.baseURL());
    world.auth.setEngine(world.engine.get());
    world.signIn();
    for (int i = 0; i < 2; ++i)
        server.enqueue("POST", "/auth/gmail/account/settings", FakeHttpServer::Reply::json(400, QJsonObject{}));

    open();
    // The recorded switches are empty, yet the Gmail flag comes out on: it follows the accounts'
    // sync state in the status reply, not the saved settings.
    load(recorded({}), {{"zed@example.com", true}, {"amy@example.com", true}});
    ASSERT_TRUE(model->sourceDraft().gmail);
    model->setSourceBinding(QStringLiteral("gmail"), false);
    model->handleContinue();
    // Counted after Continue but before the PUT is answered, so the difference covers only the
    // refreshes that follow the two account changes.
    const int readsBefore = world.statusFetches;
    world.store.answerPut(true);
    // Filled in as soon as the PUT succeeds, before the server has replied. The account changes go
    // out only after the switches are stored, which is why the message can say the sources are
    // saved.
    EXPECT_EQ(model->sourceDraft().gmailSent, (QSet<QString>{"zed@example.com", "amy@example.com"}));
    // Saving lasts until both account changes have come back, so one wait covers the two failures.
    ASSERT_TRUE(waitUntil([&] { return !model->savingSources(); }));
    // The message lists the addresses in alphabetical order, although the status reply gave them
    // the other way round.
    EXPECT_EQ(
        model->sourcesError(),
        "Your sources are saved, but Gmail could not be updated for amy@example.com, zed@example.com. Try again.");
    EXPECT_EQ(model->currentStep(), 4);
    EXPECT_EQ(world.statusFetches, readsBefore + 2) << "a status refresh follows each change";
    const QList<FakeHttpServer::Request> sent = server.requests("POST", "/auth/gmail/account/settings");
    ASSERT_EQ(sent.size(), 2);
    QStringList addresses;
    for (const FakeHttpServer::Request& request : sent) {
        const QJsonObject body = request.jsonObject();
        EXPECT_EQ(body.keys(), (QStringList{"account_email", "sync_enabled"}));
        EXPECT_EQ(body.value("sync_enabled"), QJsonValue(false));
        addresses << body.value("account_email").toString();
    }
    EXPECT_EQ(sorted(addresses), (QStringList{"amy@example.com", "zed@example.com"}));
}

// MARK: finishing

TEST_F(AppChoices, FinishTrace)
{
    const QString accepted = QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey);
    // The trace is compared in order. It shows that the saved step is already 0 when onComplete
    // runs, and that without a delegate the login item and the graph window are left out while the
    // consent is still synced.
    const struct {
        const char* name;
        bool verified;
        std::optional<QString> user;
        bool delegate;
        QStringList trace;
        QStringList consent;
    } cases[] = {
        {"not verified", false, QStringLiteral("user-1"), true, {}, {}},
        {"signed in",
         true,
         QStringLiteral("user-1"),
         true,
         {"onComplete savedStep=0", "syncLaunchAtLogin", "syncDiscoveryConsent", "showGraph"},
         {"user-0", "user-1", "user-2"}},
        {"no session",
         true,
         std::nullopt,
         true,
         {"onComplete savedStep=0", "syncLaunchAtLogin", "syncDiscoveryConsent", "showGraph"},
         {"user-2", "user-0"}}, // left as it was
        {"no delegate",
         true,
         QStringLiteral("user-1"),
         false,
         {"onComplete savedStep=0", "syncDiscoveryConsent"},
         {"user-0", "user-1", "user-2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, because a finish writes to the defaults and adds to the
        // trace.
        WizardWorld w;
        w.hasDelegate = c.delegate;
        // Out of order on purpose: adding user-1 gives a sorted list of three, so an unchanged
        // user-2, user-0 proves that the list was not rewritten.
        w.defaults->set(accepted, QJsonArray{"user-2", "user-0"});
        SetupWizardModel::Deps deps = w.deps();
        // The number was verified; the session read at the finish is what varies.
        deps.currentUserID = [user = c.user] { return user; };
        auto m = w.makeModel(std::move(deps));
        if (c.verified) {
            w.verify(*m);
            m->goTo(5);
            ASSERT_EQ(m->currentStep(), 5);
            m->handleContinue();
        } else {
            // Calls the finish directly, since an unverified model has not been taken to step 5.
            // It must do nothing at all: no trace, no completion, no write.
            m->finishSetup();
        }
        EXPECT_EQ(w.trace, c.trace);
        EXPECT_EQ(w.completions, c.trace.isEmpty() ? 0 : 1);
        if (!c.verified) {
            EXPECT_EQ(w.defaults->value(accepted), QJsonValue(QJsonArray{"user-2", "user-0"})) << "nothing written";
            continue;
        }
        EXPECT_EQ(discoveryConsentAccounts(accepted, *w.defaults), c.consent);
        EXPECT_EQ(m->savedStep(), 0);
        // Finishing twice must not enter the same user a second time.
        m->finishSetup();
        EXPECT_EQ(discoveryConsentAccounts(accepted, *w.defaults), c.consent) << "a second finish adds nothing";
    }
}

} // namespace
} // namespace orvane
