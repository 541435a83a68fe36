/*
 * Exercises the purchase set-up state on its own, then the model's set-up flow through a fake seam
 * that records each request and lets a test answer it by hand. Beginning sends a check; its good
 * answer either runs the held continuation at once or opens a state with a plan and the steps
 * remaining. Saving an address, connecting Link or checking again marks that state busy, and the
 * check that follows writes the new remaining steps and message. Continuing runs the continuation
 * once nothing remains. A first check's answer counts only while its run and user are current.
 */
#include "PurchaseBlockFixture.h"

#include "FakePurchaseSetup.h"
#include "commerce/CommerceShippingProfile.h"

#include <QSignalSpy>

namespace orvane::testing {
namespace {

using Step = PurchaseSetupStep;
using Steps = QList<PurchaseSetupStep>;

// These sentences are spelled out here instead of being taken from the model, so a change to the
// wording a user reads fails the tests that compare against them.
const QString kCheckFailed = QStringLiteral("Couldn't check that buying is set up on this computer. Try again.");
const QString kSaveFailed = QStringLiteral("Couldn't save your address. Try again.");
const QString kChromeNotYet = QStringLiteral(
    "Chrome hasn't checked in yet. It does every 30 seconds, so try again in a moment.");

// The country isn't set here: it comes with emptyAddress(), and the address counts as complete
// only because that value is already filled. The optional address2 and province are left as they
// come.
CommerceShippingProfile completeAddress()
{
    CommerceShippingProfile a = PurchaseSetupState::emptyAddress();
    a.email = QStringLiteral("dee@example.com");
    a.firstName = QStringLiteral("Dee");
    a.lastName = QStringLiteral("Lane");
    a.address1 = QStringLiteral("1 Main St");
    a.city = QStringLiteral("Springfield");
    a.zip = QStringLiteral("01101");
    return a;
}

TEST(PurchaseSetupState, StepsHaveRawValuesZeroToTwoAndSortByThem)
{
    // The values -1 and 3 lie just outside the range on either side, and a raw value outside it
    // must give no step, not the nearest one.
    const std::pair<int, std::optional<Step>> cases[] = {{-1, std::nullopt}, {0, Step::address}, {1, Step::chrome},
                                                         {2, Step::link},    {3, std::nullopt},  {7, std::nullopt}};
    for (const auto& [raw, step] : cases) {
        EXPECT_EQ(purchaseSetupStep(raw), step) << raw;
        if (step) {
            EXPECT_EQ(rawValue(*step), raw);
        }
    }
    // By raw value the input is 2, 0, 1, so the sorted list is address, chrome, link.
    EXPECT_EQ(sortedSteps({Step::link, Step::address, Step::chrome}), (Steps{Step::address, Step::chrome, Step::link}));

    PurchaseSetupState state;
    state.plan = {Step::address, Step::link};
    state.remaining = {Step::chrome, Step::link};
    // The visible steps are the plan and the remaining steps merged and sorted. Link is in both
    // lists here and must still come out once.
    EXPECT_EQ(state.visibleSteps(), (Steps{Step::address, Step::chrome, Step::link}));
}

// Spaces and tabs are trimmed, line breaks are not; address2 and province may stay empty.
TEST(PurchaseSetupState, AddressIsCompleteWithTheSevenRequiredFieldsFilled)
{
    using Field = QString CommerceShippingProfile::*;
    // Pointers to members let one loop spoil a single field at a time; the name beside each one
    // only labels a failure.
    const std::pair<Field, const char*> required[] = {{&CommerceShippingProfile::email, "email"},
                                                      {&CommerceShippingProfile::firstName, "first_name"},
                                                      {&CommerceShippingProfile::lastName, "last_name"},
                                                      {&CommerceShippingProfile::address1, "address1"},
                                                      {&CommerceShippingProfile::city, "city"},
                                                      {&CommerceShippingProfile::country, "country"},
                                                      {&CommerceShippingProfile::zip, "zip"}};
    PurchaseSetupState state;
    state.address = completeAddress();
    EXPECT_TRUE(state.addressComplete());
    EXPECT_FALSE(PurchaseSetupState{}.addressComplete());
    for (const auto& [field, name] : required) {
        SCOPED_TRACE(name);
        const std::pair<QString, bool> values[] = {{QString(), false},
                                                   {QStringLiteral(" \t "), false},
                                                   {QStringLiteral("\n"), true},
                                                   {QStringLiteral("\r\n"), true},
                                                   {QStringLiteral(" x "), true}};
        for (const auto& [value, complete] : values) {
            // A fresh copy for each value keeps the other six fields filled, so the result depends
            // on this field alone.
            PurchaseSetupState edited = state;
            edited.address.*field = value;
            EXPECT_EQ(edited.addressComplete(), complete) << value.toStdString();
        }
    }
    state.address.address2.clear();
    state.address.province.clear();
    EXPECT_TRUE(state.addressComplete());
}

// Runs the model's set-up flow with the fake seam in place. Nothing is answered by itself: a test
// sends a request through the model, then answers it through `setup`, which makes the moments
// between the two testable.
class PurchaseSetupModel : public PurchaseBlockFixture {
protected:
    FakePurchaseSetup setup;
    // Counts the calls of the continuation that begin() hands over, so a test can tell "never
    // resumed" from "resumed once" and from "resumed twice".
    int resumed = 0;

    void SetUp() override
    {
        // The base goes first, because the lines after it already use the model.
        PurchaseBlockFixture::SetUp();
        model->setPurchaseSetupSeam(setup.seam());
        // The run that checks are sent for by default. Tests move to "r2" or to no run to make a
        // pending answer stale.
        model->setCurrentRunID(QStringLiteral("r1"));
    }

    // Returned by reference so that a test can also clear the list and let go of what the recorded
    // checks hold.
    QList<FakePurchaseSetup::Check>& checks() { return setup.state->checks; }

    void begin()
    {
        model->beginPurchaseSetup([this] { ++resumed; });
    }

    // A set-up shown with `steps` missing.
    void shown(const Steps& steps)
    {
        // The steps must not be empty: with nothing missing the model resumes at once and no
        // set-up opens. An earlier set-up has to be dismissed before this too, or the begin is
        // ignored.
        begin();
        setup.answerCheck(steps);
        ASSERT_TRUE(model->purchaseSetup());
    }

    // Needs an open set-up, since it dereferences the optional. Copy the result to compare a state
    // from before an action with the one after it.
    const PurchaseSetupState& current() const { return *model->purchaseSetup(); }

    void editAddress(const CommerceShippingProfile& address)
    {
        // The state is copied and written back whole, so the plan, remaining steps and message
        // stay as they were and just the address changes.
        PurchaseSetupState state = current();
        state.address = address;
        model->setPurchaseSetup(state);
    }
};

TEST_F(PurchaseSetupModel, ASecondBeginWhileCheckingOrShownIsDroppedWithItsContinuation)
{
    // Two begins are dropped for two different reasons: the first while the check is unanswered,
    // the second while the set-up is open. In both cases the number of checks stays at 1.
    int dropped = 0;
    begin();
    EXPECT_TRUE(model->isCheckingSetup());
    model->beginPurchaseSetup([&] { ++dropped; });
    EXPECT_EQ(checks().size(), 1);

    setup.answerCheck(Steps{Step::link});
    model->beginPurchaseSetup([&] { ++dropped; });
    EXPECT_EQ(checks().size(), 1);
    // The first continuation is the one kept.
    model->connectPurchaseSetupLink();
    // A completion without a sentence means that connecting worked. The model then checks again,
    // and it is that check which the next line answers with nothing missing.
    setup.state->connects.last().completion(std::nullopt);
    setup.answerCheck(Steps{});
    model->continuePurchaseSetup();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(dropped, 0);
}

TEST_F(PurchaseSetupModel, NothingMissingGoesOnAtOnceWithoutASetUp)
{
    // The spy counts changes, so it would also catch a set-up that opened and closed again before
    // the test could look.
    QSignalSpy setups(model.get(), &PurchaseBlockModel::purchaseSetupChanged);
    begin();
    EXPECT_FALSE(checks().last().chromeCheckout);
    setup.answerCheck(Steps{});
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(model->isCheckingSetup());
    EXPECT_EQ(setups.count(), 0);
}

// The check asks for the Chrome steps only while the run waits for this Mac to sign.
TEST_F(PurchaseSetupModel, AChromeCheckoutIsOneWithPendingSigningTerms)
{
    model->setLastRunStep(executorReadyStep(QStringLiteral("r1")));
    begin();
    EXPECT_TRUE(checks().last().chromeCheckout);
}

TEST_F(PurchaseSetupModel, ACheckForAnotherRunOrUserIsDropped)
{
    // Each case changes the run or the user between the request and its answer, including the step
    // from no run to a run, which is as much a change as the others.
    struct Case {
        const char* name;
        std::optional<QString> runBefore;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"run changed", QStringLiteral("r1"), [this] { model->setCurrentRunID(QStringLiteral("r2")); }},
        {"run dropped", QStringLiteral("r1"), [this] { model->setCurrentRunID(std::nullopt); }},
        {"run started", std::nullopt, [this] { model->setCurrentRunID(QStringLiteral("r2")); }},
        {"user changed", QStringLiteral("r1"), [this] { signInAs(kOtherUser); }},
        {"user signed out", QStringLiteral("r1"), [this] { signOut(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases leave another user or nobody signed in, so every turn signs in again
        // before it sets its run.
        signInAs(kUser);
        model->setCurrentRunID(c.runBefore);
        begin();
        c.change();
        // The answer is a failed check on purpose: had it been taken, the run would show the
        // failure sentence. The checking flag must fall even for a dropped answer, or later begins
        // would be ignored.
        setup.answerCheck(std::nullopt);
        EXPECT_FALSE(model->isCheckingSetup());
        EXPECT_EQ(model->runMessage(), std::nullopt);
        EXPECT_FALSE(model->purchaseSetup());
    }
    EXPECT_EQ(resumed, 0);

    // Two absent runs and two absent users are the same.
    signOut();
    model->setCurrentRunID(std::nullopt);
    begin();
    setup.answerCheck(Steps{});
    EXPECT_EQ(resumed, 1);
}

TEST_F(PurchaseSetupModel, AFailedCheckTellsTheRunAndTheNextGoodOneClearsOnlyThatSentence)
{
    begin();
    setup.answerCheck(std::nullopt);
    // With no set-up open there is no state to carry the sentence, so it goes to the run's
    // message.
    EXPECT_EQ(model->runMessage(), kCheckFailed);
    EXPECT_FALSE(model->purchaseSetup());
    EXPECT_EQ(resumed, 0);

    begin();
    setup.answerCheck(Steps{Step::chrome});
    EXPECT_EQ(model->runMessage(), std::nullopt);

    // The set-up opened above has to go first, or the next begin would be dropped and its check
    // never sent.
    model->setPurchaseSetup(std::nullopt);
    // A good check clears the run's message only if it is the check's own failure sentence; this
    // one belongs to something else and must survive.
    model->setRunMessage(QStringLiteral("Approve the purchase in Link."));
    begin();
    setup.answerCheck(Steps{});
    EXPECT_EQ(model->runMessage(), QStringLiteral("Approve the purchase in Link."));
}

TEST_F(PurchaseSetupModel, MissingStepsOpenASortedSetUpWithAnEmptyUSAddress)
{
    // The steps are given as link, address to show that the model sorts them itself before it
    // fills the plan and the remaining steps.
    shown({Step::link, Step::address});
    PurchaseSetupState expected;
    expected.plan = {Step::address, Step::link};
    expected.remaining = expected.plan;
    expected.address = CommerceShippingProfile{};
    expected.address.country = QStringLiteral("US");
    EXPECT_EQ(current(), expected);
    EXPECT_FALSE(model->isCheckingSetup());
    EXPECT_EQ(resumed, 0);
}

// A newer set-up's continuation replaces an older one still held, which is released and never called.
TEST_F(PurchaseSetupModel, AKeptContinuationIsReplacedAndReleased)
{
    // The use count shows who still holds the continuation: the test's own pointer is one, and the
    // copy captured in the lambda kept by the model makes two.
    auto held = std::make_shared<int>(0);
    model->beginPurchaseSetup([held] { ++*held; });
    setup.answerCheck(Steps{Step::link});
    checks().clear(); // the fake's copy of the answered check
    EXPECT_EQ(held.use_count(), 2);
    model->setPurchaseSetup(std::nullopt); // dismissed without dropping the continuation
    begin();
    setup.answerCheck(Steps{Step::link});
    // Back to 1 means the model let go of the old lambda when the new one took its place; a
    // leftover copy would keep what it captured alive.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(*held, 0);
}

TEST_F(PurchaseSetupModel, SaveAddressActsOnlyOnACompleteAddressFirstAndSendsItAsTyped)
{
    // The address is complete here, so the only thing that can stop the save is that address isn't
    // among the missing steps.
    shown({Step::chrome, Step::link});
    editAddress(completeAddress());
    model->savePurchaseSetupAddress();
    EXPECT_TRUE(setup.state->saves.isEmpty()) << "address is not a step";

    model->setPurchaseSetup(std::nullopt);
    shown({Step::address, Step::link});
    CommerceShippingProfile typed = completeAddress();
    typed.email = QStringLiteral(" dee@example.com\t");
    typed.city = QStringLiteral(" Springfield\t"); // blanks around a field are the user's and go as typed
    typed.zip.clear();
    editAddress(typed);
    model->savePurchaseSetupAddress();
    EXPECT_TRUE(setup.state->saves.isEmpty()) << "zip is empty";
    EXPECT_EQ(current().message, std::nullopt);

    typed.zip = QStringLiteral("01101 ");
    editAddress(typed);
    model->savePurchaseSetupAddress();
    ASSERT_EQ(setup.state->saves.size(), 1);
    EXPECT_EQ(setup.state->saves.last().profile, typed);
    EXPECT_TRUE(current().busy);

    // The end of a save starts a new check whether it worked or not. The failure sentence is shown
    // together with that check's answer, and the set-up stays open for another try.
    const qsizetype checksBefore = checks().size();
    setup.state->saves.last().completion(false);
    ASSERT_EQ(checks().size(), checksBefore + 1);
    setup.answerCheck(Steps{Step::address, Step::link});
    EXPECT_FALSE(current().busy);
    EXPECT_EQ(current().message, kSaveFailed);

    model->savePurchaseSetupAddress();
    setup.state->saves.last().completion(true);
    setup.answerCheck(Steps{Step::link});
    EXPECT_EQ(current().remaining, (Steps{Step::link}));
    EXPECT_EQ(current().message, std::nullopt);
}

TEST_F(PurchaseSetupModel, ConnectLinkActsOnlyWithLinkFirstAndShowsEachPromptUntilTheEnd)
{
    // Link is missing but address comes before it, and an action works only on the first missing
    // step, so no connection starts.
    shown({Step::address, Step::link});
    model->connectPurchaseSetupLink();
    EXPECT_TRUE(setup.state->connects.isEmpty());

    model->setPurchaseSetup(std::nullopt);
    shown({Step::link});
    model->connectPurchaseSetupLink();
    ASSERT_EQ(setup.state->connects.size(), 1);
    EXPECT_TRUE(current().busy);
    const LinkVerificationPrompt first{QUrl(QStringLiteral("https://app.link.com/v/1")), QStringLiteral("amber birch")};
    const LinkVerificationPrompt second{QUrl(QStringLiteral("https://app.link.com/v/2")), QStringLiteral("dune ember")};
    setup.state->connects.last().onPrompt(first);
    EXPECT_EQ(current().linkPrompt, first);
    // A prompt is progress, not an end: the wait goes on, and a later prompt replaces the earlier
    // one.
    EXPECT_TRUE(current().busy);
    setup.state->connects.last().onPrompt(second);
    EXPECT_EQ(current().linkPrompt, second);

    const QString failure = QStringLiteral("Couldn't start the Link connection. Try again.");
    setup.state->connects.last().completion(failure);
    // The prompt goes at the completion itself, before the new check is answered, so an ended
    // connection no longer shows words to confirm.
    EXPECT_EQ(current().linkPrompt, std::nullopt);
    setup.answerCheck(Steps{Step::link});
    EXPECT_EQ(current().message, failure);
    EXPECT_EQ(current().remaining, (Steps{Step::link}));
}

TEST_F(PurchaseSetupModel, TheLinkWaitEndsWhenItsChildGoesWithoutACompletionOrTheTimeRunsOut)
{
    for (const bool childGone : {true, false}) {
        SCOPED_TRACE(childGone ? "child gone" : "time out");
        // On the second turn this removes the set-up left open by the first; without it the begin
        // inside shown() would be dropped.
        model->setPurchaseSetup(std::nullopt);
        shown({Step::link});
        model->connectPurchaseSetupLink();
        ASSERT_TRUE(current().busy);
        const qsizetype checksBefore = checks().size();
        if (childGone) {
            setup.endLinkChild();
        } else {
            // The wait lasts 120 seconds: after 119 it is still busy with no new check, and one
            // second more ends it.
            scheduler->advance(std::chrono::seconds(119));
            EXPECT_TRUE(current().busy);
            EXPECT_EQ(checks().size(), checksBefore);
            scheduler->advance(std::chrono::seconds(1));
        }
        ASSERT_EQ(checks().size(), checksBefore + 1);
        setup.answerCheck(Steps{Step::link});
        EXPECT_FALSE(current().busy);
        EXPECT_EQ(current().message, PurchaseSetup::kConnectStartFailed);

        // Whatever comes after the wait ended changes nothing.
        setup.state->connects.last().completion(std::nullopt);
        setup.endLinkChild();
        // A full second wait is let pass, so a timer left running after the first end would show
        // up as an extra check.
        scheduler->advance(std::chrono::seconds(120));
        EXPECT_EQ(checks().size(), checksBefore + 1);
    }
}

TEST_F(PurchaseSetupModel, EveryActionWhileBusyDoesNothing)
{
    shown({Step::address, Step::chrome, Step::link});
    // With address first and complete, the save below would be sent if the set-up weren't busy.
    editAddress(completeAddress());
    model->checkChromeAgain();
    ASSERT_TRUE(current().busy);
    const qsizetype checksBefore = checks().size();
    // A copy, because comparing the model's state with a reference to itself would always pass.
    const PurchaseSetupState busy = current();

    model->checkChromeAgain();
    model->checkPurchaseSetupAgain();
    model->savePurchaseSetupAddress();
    model->connectPurchaseSetupLink();
    model->continuePurchaseSetup();
    EXPECT_EQ(checks().size(), checksBefore);
    EXPECT_TRUE(setup.state->saves.isEmpty());
    EXPECT_TRUE(setup.state->connects.isEmpty());
    EXPECT_EQ(current(), busy);
}

TEST_F(PurchaseSetupModel, CheckAgainHintsOnlyWhileChromeIsTheFirstMissingStep)
{
    // The hint depends on the first step found, not on Chrome being somewhere in the list: address
    // before chrome gives none. The cases share one set-up, so the second also shows that an
    // earlier hint is cleared.
    const std::pair<Steps, std::optional<QString>> cases[] = {
        {{Step::chrome, Step::link}, kChromeNotYet},
        {{Step::link}, std::nullopt},
        {{Step::address, Step::chrome}, std::nullopt},
        {{}, std::nullopt},
    };
    shown({Step::chrome});
    for (const auto& [found, message] : cases) {
        model->checkChromeAgain();
        setup.answerCheck(found);
        EXPECT_EQ(current().remaining, found);
        EXPECT_EQ(current().message, message);
        EXPECT_FALSE(current().busy);
    }
    EXPECT_EQ(resumed, 0) << "a re-check never resumes";
}

// A step done in Settings: the check after it shows what is left, with no hint, and only Continue resumes.
TEST_F(PurchaseSetupModel, CheckingAgainAfterSettingsShowsWhatIsLeftWithoutAHint)
{
    shown({Step::address, Step::chrome});
    // The first answer still lacks Chrome, which would bring the hint after checkChromeAgain();
    // this action leaves it out.
    for (const Steps& found : {Steps{Step::chrome}, Steps{}}) {
        model->checkPurchaseSetupAgain();
        EXPECT_TRUE(current().busy);
        setup.answerCheck(found);
        EXPECT_EQ(current().remaining, found);
        EXPECT_EQ(current().message, std::nullopt);
        EXPECT_FALSE(current().busy);
    }
    EXPECT_EQ(resumed, 0);
    model->continuePurchaseSetup();
    EXPECT_EQ(resumed, 1);
}

TEST_F(PurchaseSetupModel, ANewMissingStepJoinsRemainingAndTheVisibleStepsButNotThePlan)
{
    shown({Step::link});
    model->checkChromeAgain();
    setup.answerCheck(Steps{Step::link, Step::address});
    // The plan is fixed when the set-up opens. The new address step enters the remaining list in
    // sorted order and reaches the visible steps from there.
    EXPECT_EQ(current().plan, (Steps{Step::link}));
    EXPECT_EQ(current().remaining, (Steps{Step::address, Step::link}));
    EXPECT_EQ(current().visibleSteps(), (Steps{Step::address, Step::link}));
}

TEST_F(PurchaseSetupModel, AFailedRecheckKeepsRemainingAndPrefersTheActionsSentence)
{
    shown({Step::address, Step::link});
    model->checkChromeAgain();
    // No answer is not an empty one: an empty list would mean that nothing is missing, while a
    // failed check says nothing and must leave the remaining steps alone.
    setup.answerCheck(std::nullopt);
    EXPECT_EQ(current().remaining, (Steps{Step::address, Step::link}));
    EXPECT_EQ(current().message, kCheckFailed);

    editAddress(completeAddress());
    model->savePurchaseSetupAddress();
    setup.state->saves.last().completion(false);
    // Both the save and the check after it fail, and the save's sentence wins because it tells the
    // user about what they just did.
    setup.answerCheck(std::nullopt);
    EXPECT_EQ(current().remaining, (Steps{Step::address, Step::link}));
    EXPECT_EQ(current().message, kSaveFailed);
}

TEST_F(PurchaseSetupModel, ARecheckAfterTheRunChangedOrTheSetUpWasDismissedChangesNothing)
{
    shown({Step::chrome});
    model->checkChromeAgain();
    model->setCurrentRunID(QStringLiteral("r2"));
    // The check was sent for "r1", so this answer is dropped whole. Had it been taken, it would
    // have emptied the remaining steps and ended busy.
    setup.answerCheck(Steps{});
    EXPECT_TRUE(current().busy);
    EXPECT_EQ(current().remaining, (Steps{Step::chrome}));

    model->setCurrentRunID(QStringLiteral("r1"));
    model->setPurchaseSetup(std::nullopt);
    shown({Step::chrome});
    model->checkChromeAgain();
    model->setPurchaseSetup(std::nullopt);
    model->setPurchaseSetupResume(nullptr);
    // The late answer finds no set-up. It must neither open one again nor count as permission to
    // go on.
    setup.answerCheck(Steps{});
    EXPECT_FALSE(model->purchaseSetup());
    EXPECT_EQ(resumed, 0);
}

TEST_F(PurchaseSetupModel, ContinueResumesOnceWhenNothingRemains)
{
    shown({Step::chrome});
    // Chrome is still missing, so this neither resumes nor closes the set-up.
    model->continuePurchaseSetup();
    EXPECT_TRUE(model->purchaseSetup());
    EXPECT_EQ(resumed, 0);

    model->checkChromeAgain();
    setup.answerCheck(Steps{});
    model->continuePurchaseSetup();
    EXPECT_FALSE(model->purchaseSetup());
    EXPECT_FALSE(model->purchaseSetupResume());
    // The first call removed both the set-up and its continuation, so a second press finds nothing
    // to run and the count stays at 1.
    model->continuePurchaseSetup();
    EXPECT_EQ(resumed, 1);
}

// "Not now" drops the set-up and its continuation; the next purchase checks afresh.
TEST_F(PurchaseSetupModel, AfterNotNowTheNextBeginChecksAfresh)
{
    shown({Step::chrome});
    model->setPurchaseSetup(std::nullopt);
    model->setPurchaseSetupResume(nullptr);
    // Counted before the begin to show that a new check is really sent, and that no answer from
    // the dismissed set-up is used again.
    const qsizetype checksBefore = checks().size();
    begin();
    EXPECT_EQ(checks().size(), checksBefore + 1);
    setup.answerCheck(Steps{});
    EXPECT_EQ(resumed, 1);
}

} // namespace
} // namespace orvane::testing
