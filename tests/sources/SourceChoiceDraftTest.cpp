/*
 * Tests SourceChoiceDraft, which holds a user's choice of sources until it is saved. A draft
 * starts with everything off, takes in recorded settings, connected Gmail accounts and preselected
 * sources, and remembers which rows the user set so that these do not overwrite them. On saving it
 * yields the six switches and a list of Gmail steps, which saveGmailChoices() hands to a callback
 * before reporting one outcome. The callbacks here are plain lambdas, so a test decides when and
 * how each step ends.
 */
#include "sources/SourceChoiceDraft.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using Switches = QMap<QString, bool>;
using Accounts = QList<GmailAccountState>;

// The state of a fresh draft. Expected results are written as this map plus the keys that should
// differ.
const Switches kAllOff{{"imessage", false}, {"whatsapp", false}, {"ios_calls", false},
                       {"contacts", false}, {"browser", false},  {"tabs", false}};

// Accounts are connected unless a test says otherwise, because those that are not are skipped both
// when accounts are adopted and when steps are made.
GmailAccountState account(const QString& email, bool syncEnabled, bool connected = true)
{
    GmailAccountState a;
    a.email = email;
    a.syncEnabled = syncEnabled;
    a.connected = connected;
    return a;
}

// Takes the base by value, so kAllOff itself is not touched; a key present in both maps gets the
// value from changes.
Switches with(Switches base, const Switches& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

TEST(SourceChoiceDraft, ANewDraftHasEverySwitchOffAndSavesAllSix)
{
    SourceChoiceDraft draft;
    EXPECT_EQ(draft.switches, kAllOff);
    EXPECT_FALSE(draft.gmail);
    EXPECT_EQ(draft, SourceChoiceDraft());
    // A missing key and an unknown one are put in on purpose. sourcesToSave() must add "tabs" back
    // as off and drop "fax", so a save carries exactly the six known keys.
    draft.switches.remove("tabs");
    draft.switches.insert("fax", true);
    EXPECT_EQ(draft.sourcesToSave(), kAllOff);
    EXPECT_EQ(SourceChoiceLoad(), (SourceChoiceLoad{std::nullopt, std::nullopt}));
    // No value means not known yet, which must stay different from a known false.
    EXPECT_NE((SourceChoiceLoad{true, std::nullopt}), (SourceChoiceLoad{true, false}));
}

TEST(SourceChoiceDraft, AdoptingTheSavedChoiceKeepsTheUsersRows)
{
    SourceChoiceDraft draft;
    // The false flag says that no choice was recorded, so the iMessage switch that comes with it
    // is ignored too.
    draft.adopt(SourceSettings{false, {{"imessage", true}}});
    draft.adopt(std::nullopt);
    EXPECT_EQ(draft, SourceChoiceDraft()) << "nothing recorded, nothing taken";

    // A recorded choice without "tabs" turns it off, unless the user set it.
    draft.switches["tabs"] = true;
    // "tabs" was written straight into the map, not through set(), so it does not count as the
    // user's and the recorded choice turns it off.
    draft.adopt(SourceSettings{true, {{"imessage", true}, {"browser", true}}});
    EXPECT_EQ(draft.switches, with(kAllOff, {{"imessage", true}, {"browser", true}}));

    SourceChoiceDraft edited;
    // Browser history and open tabs share one row, so setting one marks both as edited. The
    // recorded choice below has both on, yet they stay off, and only iMessage is taken over.
    edited.set("browser", false);
    EXPECT_EQ(edited.edited, (QSet<QString>{"browser", "tabs"}));
    edited.adopt(SourceSettings{true, {{"imessage", true}, {"browser", true}, {"tabs", true}}});
    EXPECT_EQ(edited.switches, with(kAllOff, {{"imessage", true}}));
    EXPECT_FALSE(edited.gmail);

    // The row that turns the pair on marks both too.
    edited.set("browser", true);
    EXPECT_TRUE(edited.switches["browser"] && edited.switches["tabs"]);
    // An unknown key is not recorded as an edit.
    edited.set("fax", true);
    EXPECT_EQ(edited.edited, (QSet<QString>{"browser", "tabs"}));
}

TEST(SourceChoiceDraft, GmailAccountsAreTakenUntilASettledRead)
{
    SourceChoiceDraft draft;
    // The second account has sync on but is not connected, so it is left out and does not turn
    // Gmail on. The last argument says whether the read is settled; false lets a later read
    // replace this one.
    draft.adopt(Accounts{account("a@x.test", false), account("gone@x.test", true, false)}, false);
    EXPECT_EQ(draft.gmailFound, (Switches{{"a@x.test", false}}));
    EXPECT_FALSE(draft.gmail);
    EXPECT_FALSE(draft.gmailFoundSettled);

    // An unsettled read is replaced; a later account with the same address wins.
    draft.adopt(Accounts{account("a@x.test", false), account("a@x.test", true)}, true);
    EXPECT_EQ(draft.gmailFound, (Switches{{"a@x.test", true}}));
    // One found account with sync on is enough to turn the Gmail row on, as long as the user has
    // not set that row.
    EXPECT_TRUE(draft.gmail);
    EXPECT_TRUE(draft.gmailFoundSettled);

    const SourceChoiceDraft settled = draft;
    // After a settled read the accounts are frozen. The whole draft is compared, so a later read
    // may not change anything at all.
    draft.adopt(Accounts{account("b@x.test", false)}, true);
    EXPECT_EQ(draft, settled);

    // The user's Gmail row stands over what is found.
    SourceChoiceDraft chosen;
    // The user's answer protects only the row itself. The accounts found are still stored, since
    // the steps of a save are worked out from them.
    chosen.set("gmail", false);
    chosen.adopt(Accounts{account("a@x.test", true)}, true);
    EXPECT_FALSE(chosen.gmail);
    EXPECT_EQ(chosen.gmailFound, (Switches{{"a@x.test", true}}));
}

TEST(SourceChoiceDraft, PreselectionOnlyTurnsThingsOn)
{
    SourceChoiceDraft draft;
    // With false as the second argument iMessage is held back while Gmail is turned on.
    // Preselected rows do not count as edited.
    draft.preselect({"imessage", "gmail"}, false);
    EXPECT_TRUE(draft.gmail);
    EXPECT_EQ(draft.switches, kAllOff);
    EXPECT_TRUE(draft.edited.isEmpty());

    SourceChoiceDraft full;
    full.set("contacts", false);
    // Contacts was set by the user and stays off. "fax" is unknown, and "whatsapp_calls" is not
    // one of the six switches and does not turn on "whatsapp" either.
    full.preselect({"imessage", "contacts", "tabs", "fax", "whatsapp_calls"}, true);
    EXPECT_EQ(full.switches, with(kAllOff, {{"imessage", true}, {"tabs", true}}));
    EXPECT_FALSE(full.gmail);
    EXPECT_EQ(full.edited, QSet<QString>{"contacts"});

    SourceChoiceDraft noDisk;
    // WhatsApp and browser history are held back without the second argument, but open tabs are
    // not. Here the tabs switch goes on without its pair.
    noDisk.preselect({"whatsapp", "browser", "tabs"}, false);
    EXPECT_EQ(noDisk.switches, with(kAllOff, {{"tabs", true}}));
}

// The Gmail steps of a save and what the save reports, with the apply operation answering per address.
TEST(SourceChoiceDraft, GmailStepsAndTheirOutcomeTable)
{
    struct Case {
        const char* name;
        // What the Gmail row says at the moment of saving. It is compared with found to tell
        // whether the user changed anything.
        bool wanted;
        // Sync state per address as it was when the accounts were read, which may differ from the
        // current state in accounts.
        Switches found;
        // Addresses an earlier save already sent a step to. They matter even when the row is back
        // at its first value: an account found on and since turned off has to be turned on again.
        QSet<QString> sent;
        Accounts accounts;
        QSet<QString> failing; // addresses (or "connect") whose step fails
        // The order follows accounts, not the sorted addresses of found.
        QList<GmailStep> steps;
        // No value means there is nothing to tell the user. That also covers a failed connect,
        // which has no address to name.
        std::optional<QString> message;
    };
    const GmailStep connect = GmailStep::connect();
    const Case cases[] = {
        {"wanted, nothing connected: connect alone, no address on failure",
         true,
         {},
         {},
         {account("off@x.test", true, false)},
         {"connect"},
         {connect},
         std::nullopt},
        {"wanted, found off: every account off is turned on",
         true,
         {{"a@x.test", false}, {"b@x.test", true}},
         {},
         {account("a@x.test", false), account("b@x.test", true)},
         {},
         {},
         std::nullopt},
        {"wanted, all found off",
         true,
         {{"a@x.test", false}, {"b@x.test", false}},
         {},
         {account("b@x.test", false), account("a@x.test", false), account("c@x.test", false, false)},
         {},
         {GmailStep::setSync("b@x.test", true), GmailStep::setSync("a@x.test", true)},
         std::nullopt},
        {"changed: an account already sent to is sent again",
         false,
         {{"a@x.test", true}},
         {"b@x.test"},
         {account("a@x.test", true), account("b@x.test", false)},
         {},
         {GmailStep::setSync("a@x.test", false), GmailStep::setSync("b@x.test", false)},
         std::nullopt},
        {"unchanged: an account an earlier save changed is set back",
         true,
         {{"a@x.test", true}, {"b@x.test", false}},
         {"a@x.test", "b@x.test"},
         {account("a@x.test", false), account("b@x.test", true)},
         {},
         {GmailStep::setSync("a@x.test", true)},
         std::nullopt},
        {"unchanged and nothing sent: no steps",
         false,
         {{"a@x.test", false}},
         {},
         {account("a@x.test", true)},
         {},
         {},
         std::nullopt},
        {"two failures, named in order",
         true,
         {},
         {},
         {account("zed@x.test", false), account("amy@x.test", false), account("max@x.test", false)},
         {"zed@x.test", "amy@x.test"},
         {GmailStep::setSync("zed@x.test", true), GmailStep::setSync("amy@x.test", true),
          GmailStep::setSync("max@x.test", true)},
         QStringLiteral(
             "Your sources are saved, but Gmail could not be updated for amy@x.test, zed@x.test. Try again.")},
    };
    for (const Case& c : cases) {
        SourceChoiceDraft draft;
        // The fields are set directly, without set() or adopt(), so that each row starts from
        // exactly the state it names.
        draft.gmail = c.wanted;
        draft.gmailFound = c.found;
        draft.gmailSent = c.sent;
        EXPECT_EQ(draft.gmailSteps(c.accounts), c.steps) << c.name;

        // Completed by hand, last step first.
        QList<std::pair<GmailStep, std::function<void(bool)>>> applied;
        QList<std::optional<QString>> outcomes;
        draft.saveGmailChoices(
            true, true, c.accounts,
            [&](const GmailStep& step, auto done) {
                applied.append({step, done});
            },
            [&](std::optional<QString> message) { outcomes << message; });
        // Stops the test on a mismatch, because the code below relies on there being a first step.
        ASSERT_EQ(applied.size(), c.steps.size()) << c.name;
        // With nothing to apply, no step can trigger the report later, so the outcome must arrive
        // before saveGmailChoices() returns.
        if (c.steps.isEmpty()) {
            EXPECT_EQ(outcomes, (QList<std::optional<QString>>{std::nullopt})) << c.name;
            continue;
        }
        for (qsizetype i = applied.size() - 1; i >= 0; --i) {
            // Checked before each answer: the outcome must wait until the last open step has
            // reported, even after an earlier failure.
            EXPECT_TRUE(outcomes.isEmpty()) << c.name;
            const GmailStep& step = applied[i].first;
            // A connect step is looked up in failing under the word "connect", any other step
            // under its address. The callback takes true for success, hence the negation.
            applied[i].second(!c.failing.contains(step.kind == GmailStep::Kind::connect ? "connect" : step.email));
        }
        applied.first().second(false); // a second report of a step counts for nothing
        // Comparing the whole list also proves that there was a single report. Failed addresses
        // are sorted in the message, so "amy" comes before "zed" although "zed" was sent first.
        EXPECT_EQ(outcomes, QList<std::optional<QString>>{c.message}) << c.name;
    }
}

TEST(SourceChoiceDraft, SavingGmailChoicesAfterAFailedOrGmailFreeSave)
{
    SourceChoiceDraft draft;
    draft.gmail = true;
    const Accounts accounts{account("a@x.test", false)};
    int applied = 0;
    // Answers at once, while saveGmailChoices() is still running, unlike the table test above. The
    // outcome must still be reported once.
    const auto apply = [&applied](const GmailStep&, std::function<void(bool)> done) {
        ++applied;
        done(true);
    };
    QList<std::optional<QString>> outcomes;
    const auto record = [&outcomes](std::optional<QString> message) { outcomes << message; };

    // The first flag says whether the switches were saved. When it is false, no Gmail step may run
    // and the general failure message is reported.
    draft.saveGmailChoices(false, true, accounts, apply, record);
    // The second flag leaves Gmail out of the save: no step is run and the outcome is a plain
    // success.
    draft.saveGmailChoices(true, false, accounts, apply, record);
    EXPECT_EQ(applied, 0);
    draft.saveGmailChoices(true, true, accounts, apply, record);
    EXPECT_EQ(applied, 1);
    // One entry per call, in call order: the failed save, the save without Gmail, and the save
    // whose single step succeeded.
    EXPECT_EQ(outcomes, (QList<std::optional<QString>>{
                            QStringLiteral("Couldn't save your choice. Check your connection and try again."),
                            std::nullopt, std::nullopt}));
}

} // namespace
} // namespace orvane
