/*
 * Exercises a checkout run of the purchase block model from the press to the opened link, against
 * a faked network, desktop and notification centre. startCheckout posts to kRunsPath, the reply
 * supplies a run ID, and the model then posts a first step to that run's stepPath; the step's
 * reply decides the message, the link, the settled order or the terms sent to Link. Requests stay
 * open until a test answers or fails them, and FakePipeline::settle() comes before the outcome of
 * a failure is read. Table tests build a new model for each row but keep the same fakes, so they
 * compare call counts with a baseline taken inside the row.
 */
#include "PurchaseBlockFixture.h"

#include "commerce/CommerceRunStepResponse.h"
#include "purchases/PurchaseReasonCopy.h"

namespace orvane {
namespace {

using namespace orvane::testing;

// Compared word for word with the model's checkoutOptionError. The 64 "characters" are Unicode
// scalars, not QString units, as the first two rows of the table below establish.
const QString kCodeRefused = QStringLiteral("Enter one discount code of up to 64 characters, without commas.");

// Adds nothing to the fixture; it gives these tests a suite name of their own. GoogleTest builds a
// new fixture object for each TEST_F, so fakes carry state between the rows of one test but not
// between tests.
class PurchaseBlockRunTest : public PurchaseBlockFixture {};

// Each row sets a code and both options, starts a checkout and compares the whole request body. A
// bad code stops the request before it is sent, while a link type without a checkout here ignores
// the code and the options instead of refusing them.
TEST_F(PurchaseBlockRunTest, RunRequestCarriesTheCheckedCodeAndOnlyTheOptionsTheCheckoutAllows)
{
    // This scalar takes two UTF-16 units in a QString, so 64 of them have size() 128. A limit
    // written against size() would wrongly refuse the first row; the assertion makes sure the
    // input really tells the two ways of counting apart.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    ASSERT_EQ(emoji.repeated(64).size(), 128);
    struct Row {
        const char* name;
        std::optional<QString> linkType;
        QString code;
        bool options;
        std::optional<QString> expectedCandidate;
        // An empty array and none differ: "   " trims to nothing and is sent as no codes, whereas
        // "SAVE,10" on a Shopify link sends no request.
        std::optional<QJsonArray> sentCodes; // none: refused, nothing sent
        bool sentOptions = false;
    };
    // Trimming comes off both ends, so " \n\tSAVE10 \r\n" goes out as SAVE10. The Amazon row
    // reuses "SAVE,10", which is refused for Shopify, to show that the code is not even checked
    // there: the run starts with an empty list. The options reach the server in the cart permalink
    // row alone, although the Amazon and BigCommerce rows switch them on too.
    const Row rows[] = {
        {"64 scalars outside the BMP", kShopify, emoji.repeated(64), false, {}, QJsonArray{emoji.repeated(64)}},
        {"65 scalars", kShopify, emoji.repeated(65), false, {}, std::nullopt},
        {"spaces and line breaks around", kShopify, " \n\tSAVE10 \r\n", false, {}, QJsonArray{"SAVE10"}},
        {"only spaces", kShopify, "   ", false, {}, QJsonArray{}},
        {"a comma inside", kShopify, "SAVE,10", false, {}, std::nullopt},
        {"a comma in front", kShopify, ",SAVE10", false, {}, std::nullopt},
        {"no checkout here: the code stays home",
         QStringLiteral("amazon_product_url"),
         "SAVE,10",
         true,
         {},
         QJsonArray{}},
        {"cart permalink keeps the options", kShopify, "", true, {}, QJsonArray{}, true},
        {"bigcommerce never sends the options", kBigcommerce, "", true, {}, QJsonArray{}},
        {"an expected candidate", kShopify, "", false, QStringLiteral("c1"), QJsonArray{}},
        {"an empty expected candidate", kShopify, "", false, QString(), QJsonArray{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready(row.linkType);
        model->setDiscountCode(row.code);
        model->setUseSavedAddress(row.options);
        model->setPreferShopPay(row.options);
        // The fake network keeps the calls of earlier rows, so a row is judged by the difference:
        // a refusal leaves the count at this value and a sent run raises it by one.
        const qsizetype before = net->calls("POST", kRunsPath).size();
        model->startCheckout(false, false, QStringLiteral("complete"), true, false, row.expectedCandidate, {});
        const auto calls = net->calls("POST", kRunsPath);
        // A refusal is visible as soon as startCheckout returns, so nothing is settled here. The
        // row ends early because there is no request to inspect or fail.
        if (!row.sentCodes) {
            EXPECT_EQ(calls.size(), before);
            EXPECT_EQ(model->checkoutOptionError(), kCodeRefused);
            EXPECT_FALSE(model->isPreparingCheckout());
            continue;
        }
        ASSERT_EQ(calls.size(), before + 1);
        // Bodies are compared whole, so a surplus key fails the row as surely as a missing one.
        QJsonObject expected{{"intent_id", "i1"},
                             {"use_saved_address", row.sentOptions},
                             {"prefer_shop_pay", row.sentOptions},
                             {"discount_codes", *row.sentCodes},
                             {"completion_intent", "complete"},
                             {"executor_available", true}};
        // A null or empty candidate must leave the key out altogether; sending it as an empty
        // string would make the comparison fail.
        if (row.expectedCandidate && !row.expectedCandidate->isEmpty())
            expected["expected_candidate_id"] = *row.expectedCandidate;
        EXPECT_EQ(calls.last().body, expected);
        EXPECT_EQ(model->checkoutOptionError(), std::nullopt);
        EXPECT_TRUE(model->isPreparingCheckout());
        // Failing the request closes this row's run and also covers the failure path: the
        // preparing flag drops and a sentence takes its place.
        net->fail("POST", kRunsPath);
        FakePipeline::settle();
        EXPECT_FALSE(model->isPreparingCheckout());
        EXPECT_EQ(model->runMessage(), QStringLiteral("Couldn't start checkout."));
    }
}

TEST_F(PurchaseBlockRunTest, APrepareInFlightForTheIntentHoldsTheRun)
{
    ready();
    // The prepare is started on the client, not through the model, so the hold has to work for a
    // prepare this model did not begin. The intent ID matches the one the run would use.
    client->prepareIntent(QStringLiteral("i1"), false, std::nullopt, std::nullopt, {});
    startLinkCheckout();
    EXPECT_EQ(model->runMessage(), QStringLiteral("Still preparing this purchase. Try again in a moment."));
    EXPECT_TRUE(net->calls("POST", kRunsPath).isEmpty());
    EXPECT_FALSE(model->isPreparingCheckout());

    // A failed prepare releases the hold just as the end of the work would. The count below is a
    // total, not a difference: the first press sent nothing, so the second accounts for the single
    // call.
    net->fail("POST", kPreparePath);
    FakePipeline::settle();
    startLinkCheckout();
    EXPECT_EQ(net->calls("POST", kRunsPath).size(), 1);
}

// The server's 422 with this detail means the run was refused for the candidate the caller
// expected, here c2. The caller's hook deals with it, so the model shows no message and keeps no
// run ID.
TEST_F(PurchaseBlockRunTest, ARefusalForAnotherPickGoesOnlyToTheHook)
{
    ready();
    int hooked = 0;
    // The flag is checked inside the hook because the order matters: the model must already be
    // idle when the hook runs. A check after settle() could not tell whether the flag fell before
    // or after the call.
    model->startCheckout(false, false, QStringLiteral("link"), false, false, QStringLiteral("c2"), [&] {
        ++hooked;
        EXPECT_FALSE(model->isPreparingCheckout());
    });
    ASSERT_TRUE(net->answer("POST", kRunsPath, 422, QJsonObject{{"detail", "prepared_for_another_pick"}}));
    FakePipeline::settle();
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(model->runMessage(), std::nullopt);
    EXPECT_EQ(model->currentRunID(), std::nullopt);
    // A refused start must not go on to a first step.
    EXPECT_TRUE(net->calls("POST", stepPath("r1")).isEmpty());
}

TEST_F(PurchaseBlockRunTest, TheFirstStepAsksForTheUsersHandlesOnlyWhileTextingIsOn)
{
    // Texting on: the Me card is read with half a second to answer, and its handles go with the step.
    textingOn();
    // Phone numbers and mail addresses are separate lists on the card but travel as one
    // own_handles array, numbers first.
    contacts->meCardAnswer = ContactHandles{{QStringLiteral("+1 555 0100")}, {QStringLiteral("me@mail.test")}};
    ready();
    startLinkCheckout();
    const QString run = answerRun();
    // The deadline is checked while the card is still being read: the step waits for the handles,
    // but for no more than this half second.
    EXPECT_EQ(linkScheduler->nextDue(), std::chrono::milliseconds(500));
    // The step leaves once the card has answered, not as soon as the run reply arrives, so the
    // body can't be read straight away.
    ASSERT_TRUE(waitUntil([&] { return !net->calls("POST", stepPath(run)).isEmpty(); }));
    EXPECT_EQ(lastBody(stepPath(run)),
              (QJsonObject{{"want_go_link", true}, {"own_handles", QJsonArray{"+1 555 0100", "me@mail.test"}}}));

    // Texting off: a hand-off link only when asked for.
    links->setEnabled(false, kUser);
    for (const bool wantGoLink : {false, true}) {
        SCOPED_TRACE(wantGoLink);
        model = makeModel();
        ready();
        startLinkCheckout(false, false, false, wantGoLink);
        const QString next = answerRun();
        // Asking for the link with texting off still sends own_handles, as an empty array. Not
        // asking sends an empty body, with neither key set to a false or empty value.
        const QJsonObject expected = wantGoLink ? QJsonObject{{"want_go_link", true}, {"own_handles", QJsonArray{}}}
                                                : QJsonObject{};
        EXPECT_EQ(lastBody(stepPath(next)), expected);
    }
}

// Once the server has given a run ID, a failed step does not discard it, unlike a refused start,
// which leaves none. The message and the idle flag change, and lastRunStep stays empty because no
// step was received.
TEST_F(PurchaseBlockRunTest, AFailedFirstStepKeepsTheRun)
{
    ready();
    startLinkCheckout();
    const QString run = answerRun();
    EXPECT_TRUE(model->isPreparingCheckout());
    ASSERT_TRUE(net->fail("POST", stepPath(run)));
    FakePipeline::settle();
    EXPECT_EQ(model->runMessage(), QStringLiteral("Couldn't open the store's checkout."));
    EXPECT_EQ(model->currentRunID(), run);
    EXPECT_FALSE(model->isPreparingCheckout());
    EXPECT_EQ(model->lastRunStep(), std::nullopt);
}

TEST_F(PurchaseBlockRunTest, AnOrderAlreadyPlacedBecomesASettledReplyAndOpensNothing)
{
    ready();
    CommerceRunStepResponse step = runStep("r1", "order_placed", "order_placed");
    // The URL, the mechanism and both opening flags would open a link for an ordinary step, as the
    // next test shows. That nothing opens here is therefore due to the order being placed already.
    step.openUrl = QStringLiteral("https://shop.test/checkout");
    step.mechanism = QStringLiteral("checkout_link");
    const QString run = firstStep(step, true, true);
    ASSERT_TRUE(model->lastConfirmResponse());
    // The step is turned into a confirm reply so that the order counts as settled. Blockers must
    // encode as an empty array rather than a missing key, and safety_status repeats the state.
    EXPECT_EQ(model->lastConfirmResponse()->encode(), (QJsonObject{{"run_id", run},
                                                                   {"state", "order_placed"},
                                                                   {"step_key", "order_placed"},
                                                                   {"message", "Order placed."},
                                                                   {"requires_user", false},
                                                                   {"settled", true},
                                                                   {"blockers", QJsonArray{}},
                                                                   {"safety_status", "order_placed"}}));
    EXPECT_EQ(model->runMessage(), QStringLiteral("Order placed."));
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    EXPECT_FALSE(model->linkOpenedInBrowser());
}

TEST_F(PurchaseBlockRunTest, TheStepsLinkOpensByItsMechanismAndIsDeliveredUnlessOpened)
{
    struct Row {
        const char* name;
        std::optional<QString> mechanism;
        QString url;
        bool openInBrowser;
        bool openKnownLinks;
        bool workspaceOpens;
        bool handedToWorkspace;
        bool opened;
        int notifications; // the purchase-link notification, posted unless the link opened here
    };
    const QString https = QStringLiteral("https://shop.test/cart");
    // The browser flag opens a checkout link or a cloud executor link; the known-links flag opens
    // checkout and product links but not the cloud executor's. The protocol checkout neither opens
    // nor notifies, so it is the exception to the rule that an unopened link is notified. In the
    // last row the desktop receives the link and declines it, which counts as not opened: one
    // notification follows.
    const Row rows[] = {
        {"protocol checkout, even in the browser", QStringLiteral("protocol_checkout"), https, true, true, true, false,
         false, 0},
        {"checkout link, known", QStringLiteral("checkout_link"), https, false, true, true, true, true, 0},
        {"product link, known", QStringLiteral("product_link"), https, false, true, true, true, true, 0},
        {"cloud executor, known links only", QStringLiteral("cloud_executor"), https, false, true, true, false, false,
         1},
        {"cloud executor, in the browser", QStringLiteral("cloud_executor"), https, true, false, true, true, true, 0},
        {"checkout link, not asked", QStringLiteral("checkout_link"), https, false, false, true, false, false, 1},
        {"refused scheme", QStringLiteral("checkout_link"), QStringLiteral("http://shop.test/cart"), true, true, true,
         false, false, 1},
        {"does not parse", QStringLiteral("checkout_link"), QStringLiteral("https://[shop"), true, true, true, false,
         false, 1},
        {"the desktop says no", QStringLiteral("checkout_link"), https, true, true, false, true, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready();
        workspace.fake->succeeds = row.workspaceOpens;
        const qsizetype openedBefore = workspace.fake->opened().size();
        const qsizetype postedBefore = center->requests().size();
        CommerceRunStepResponse step = runStep("r");
        step.openUrl = row.url;
        step.mechanism = row.mechanism;
        firstStep(step, row.openInBrowser, row.openKnownLinks);
        drain();
        EXPECT_EQ(workspace.fake->opened().size() - openedBefore, row.handedToWorkspace ? 1 : 0);
        EXPECT_EQ(model->linkOpenedInBrowser(), row.opened);
        EXPECT_EQ(center->requests().size() - postedBefore, row.notifications);
        // The step's own message stays, even when the link was refused or the desktop declined it.
        EXPECT_EQ(model->runMessage(), step.message);
    }
}

TEST_F(PurchaseBlockRunTest, TheRunMessagePrefersBlockersThenThePrefill)
{
    struct Row {
        const char* name;
        std::optional<QStringList> blockers;
        std::optional<bool> prefill;
        QString message;
    };
    // The first row sets blockers and prefill together, which proves that blockers win. An empty
    // blocker list counts as no blockers, so the second row falls through to the prefill sentence.
    const Row rows[] = {
        {"blockers", QStringList{"executor_unavailable"}, true,
         PurchaseReasonCopy::copy(QStringList{"executor_unavailable"})},
        {"empty blockers, prefill", QStringList{}, true,
         "Opens checkout with your details filled. Review before placing the order."},
        {"no prefill", std::nullopt, false, "Checkout is ready."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready();
        CommerceRunStepResponse step = runStep("r");
        step.blockers = row.blockers;
        step.prefillApplied = row.prefill;
        firstStep(step, false, false);
        EXPECT_EQ(model->runMessage(), row.message);
    }
}

TEST_F(PurchaseBlockRunTest, PendingTermsOfTheCurrentRunGoToLinkAndOpenNothing)
{
    ready();
    // The buyer window pressed with a spending limit on screen: the purchase goes on to Link by itself.
    model->setExecutorCapPreset(150);
    // This ID is kept for the table further down, where it stands for the current run.
    const QString run = firstStep(executorReadyStep("r"), true, true, true);
    EXPECT_EQ(model->pendingSigningTerms(), signingTerms(run));
    EXPECT_EQ(model->runMessage(), QStringLiteral("Approve the purchase in Link."));
    EXPECT_TRUE(model->tookAction());
    EXPECT_TRUE(workspace.fake->opened().isEmpty());

    // Without a limit shown, the terms wait on the card for the user's press: nothing was asked of Link.
    model = makeModel();
    ready();
    firstStep(executorReadyStep("r"), true, true, true);
    EXPECT_TRUE(model->pendingSigningTerms());
    EXPECT_FALSE(model->tookAction());
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_TRUE(workspace.fake->opened().isEmpty());

    struct Row {
        const char* name;
        QString runID;
        bool executorAvailable;
    };
    // The same kind of step is now kept from Link in one way per row: its run ID differs from the
    // current one, or no executor is available. It is then treated as an ordinary link and opens,
    // unlike the cases above.
    const Row rows[] = {{"a run no longer current", "r-old", true}, {"no executor", run, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready();
        // No run is started on this model, so the current ID is set by hand. Without it the second
        // row would fail on the run ID and prove nothing about the executor.
        model->setCurrentRunID(run);
        model->openStoreCheckout(executorReadyStep(row.runID), row.runID, true, false, row.executorAvailable);
        EXPECT_FALSE(model->tookAction());
        EXPECT_TRUE(model->linkOpenedInBrowser());
    }
}

// startExecutor sends when three things hold: there is a current run, nothing is being prepared,
// and the last step's key is cloud_start or cart_start. Each refused row breaks one of them.
TEST_F(PurchaseBlockRunTest, StartExecutorGuardsAndFailureSentences)
{
    struct Guard {
        const char* name;
        bool run;
        bool preparing;
        QString stepKey;
        bool sent;
    };
    const Guard guards[] = {
        {"cloud start", true, false, "cloud_start", true},      {"cart start", true, false, "cart_start", true},
        {"another step", true, false, "cart_preparing", false}, {"no step", true, false, QString(), false},
        {"no run", false, false, "cloud_start", false},         {"busy", true, true, "cloud_start", false},
    };
    for (const Guard& row : guards) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        // An empty key stands for no step at all, so lastRunStep is left unset rather than given a
        // step with a blank key.
        if (!row.stepKey.isEmpty())
            model->setLastRunStep(runStep("r9", "waiting_for_user", row.stepKey));
        if (row.run)
            model->setCurrentRunID(QStringLiteral("r9"));
        model->setIsPreparingCheckout(row.preparing);
        const qsizetype before = net->calls("POST", stepPath("r9")).size();
        model->startExecutor();
        EXPECT_EQ(net->calls("POST", stepPath("r9")).size() - before, row.sent ? 1 : 0);
        // A press that the guards stop must not count as an action taken.
        EXPECT_EQ(model->tookAction(), row.sent);
        if (row.sent) {
            EXPECT_EQ(lastBody(stepPath("r9")), (QJsonObject{{"start_executor", true}}));
            EXPECT_TRUE(model->isPreparingCheckout());
            net->fail("POST", stepPath("r9"));
            FakePipeline::settle();
            EXPECT_FALSE(model->isPreparingCheckout());
            // The failure sentence follows the step that was on screen: cart_start names the
            // shopping agent, cloud_start the cloud browser.
            EXPECT_EQ(model->runMessage(), row.stepKey == "cart_start"
                                               ? QStringLiteral("Couldn't start the shopping agent.")
                                               : QStringLiteral("Couldn't start the cloud browser."));
        }
    }

    // A reply with blockers becomes the step and shows its own message.
    model = makeModel();
    model->setLastRunStep(runStep("r9", "waiting_for_user", "cloud_start"));
    model->setCurrentRunID(QStringLiteral("r9"));
    model->startExecutor();
    // The same blocker in a first step shows the text from PurchaseReasonCopy, as tested earlier;
    // a reply to startExecutor shows the message it carries.
    CommerceRunStepResponse reply = runStep("r9", "blocked", "cloud_preparing");
    reply.message = QStringLiteral("The store is closed.");
    reply.blockers = QStringList{"executor_unavailable"};
    answerStep("r9", reply);
    EXPECT_EQ(model->lastRunStep()->stepKey, QStringLiteral("cloud_preparing"));
    EXPECT_EQ(model->runMessage(), QStringLiteral("The store is closed."));
}

// Each row leaves one request open, destroys the model and then delivers the reply. The reply must
// neither reach the destroyed model nor cause a further request, hook call or opened link.
TEST_F(PurchaseBlockRunTest, RepliesAfterTheModelIsGoneAreDropped)
{
    struct Row {
        const char* name;
        std::function<void()> start;
        std::function<void()> answer; // no call may follow it
    };
    int hooked = 0;
    // The lambdas capture by reference and read model when they are called, so start acts on the
    // model the loop has just built, not on the one present when the table is made.
    const Row rows[] = {
        {"intent", [&] { model->loadIntent(); },
         [&] {
             net->answer("POST", kIntentPath, 200, QJsonObject{{"intent", intentRecord().encode()}});
         }},
        {"prepare",
         [&] {
             ready();
             model->setSelectedProductCandidateID("c1");
             model->prepare();
         },
         [&] { net->answer("POST", kPreparePath, 200, preparedReply().encode()); }},
        {"run start",
         [&] {
             ready();
             startLinkCheckout();
         },
         [&] { answerRun(); }},
        {"refusal",
         [&] {
             // With the model alive this refusal would call the hook once, so the zero checked at
             // the end shows that the callback went with the model.
             ready();
             model->startCheckout(false, false, "link", false, false, {}, [&] { ++hooked; });
         },
         [&] {
             net->answer("POST", kRunsPath, 422, QJsonObject{{"detail", "prepared_for_another_pick"}});
         }},
        {"first step",
         [&] {
             // Both opening flags are on and the reply carries a link, so that a late reply still
             // being handled would show up as an opened page.
             ready();
             startLinkCheckout(true, true);
             answerRun();
         },
         [&] {
             // The run's ID is put together when the answer is given, because earlier rows may
             // already have used up lower numbers.
             CommerceRunStepResponse step = runStep(QStringLiteral("r%1").arg(runCount));
             step.openUrl = QStringLiteral("https://shop.test/cart");
             net->answer("POST", stepPath(step.runId), 200, step.encode());
         }},
        {"executor start",
         [&] {
             model->setLastRunStep(runStep("r9", "waiting_for_user", "cart_start"));
             model->setCurrentRunID(QStringLiteral("r9"));
             model->startExecutor();
         },
         [&] { net->fail("POST", stepPath("r9")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        row.start();
        // Counted after start and before the reset, so the row's own requests are included and
        // whatever the late reply sets off would raise the number.
        const qsizetype calls = net->calls().size();
        model.reset();
        row.answer();
        FakePipeline::settle();
        EXPECT_EQ(net->calls().size(), calls);
    }
    EXPECT_EQ(hooked, 0);
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
}

// A cap override belongs to the step it was entered for. Any assignment clears it, even one that
// sets an equal step or none, so the setter must not return early when the value is unchanged.
TEST_F(PurchaseBlockRunTest, EveryAssignmentOfTheStepDropsTheCapOverride)
{
    struct Row {
        const char* name;
        std::function<void(PurchaseBlockModel&)> assign;
    };
    // The last row never calls the setter itself: openStoreCheckout stores the step it acts on,
    // and that has to clear the override as well.
    const Row rows[] = {
        {"a step", [](PurchaseBlockModel& m) { m.setLastRunStep(runStep("r1")); }},
        {"none", [](PurchaseBlockModel& m) { m.setLastRunStep(std::nullopt); }},
        {"the same step again", [](PurchaseBlockModel& m) { m.setLastRunStep(m.lastRunStep()); }},
        {"a step acted on",
         [](PurchaseBlockModel& m) { m.openStoreCheckout(runStep("r1"), "r1", false, false, false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        // The step goes in before the override; the other way round, this assignment would already
        // drop the override and the row would test nothing.
        model->setLastRunStep(runStep("r1"));
        model->setExecutorCapOverride(QStringLiteral("150.00"));
        int changes = 0;
        // Connected after the override is set, so that change is not counted. The single signal
        // expected below is the clearing, sent once and not repeated.
        QObject::connect(model.get(), &PurchaseBlockModel::executorCapOverrideChanged, [&] { ++changes; });
        row.assign(*model);
        EXPECT_EQ(model->executorCapOverride(), std::nullopt);
        EXPECT_EQ(changes, 1);
    }
}

} // namespace
} // namespace orvane
