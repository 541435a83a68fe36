/*
 * Drives a purchase sheet model without a window and checks three things that must stay in step:
 * the option on show, the selected product candidate and the analytics events. A prepare reply
 * reaches the model as a plain fixture, an edited copy or the answer to a request, and the test
 * then selects, steps or prepares. Tests that count the events of one step empty captured just
 * before it, because selecting an option reports events too. captured holds events as the model
 * reports them, analytics.fake what is sent on after filtering.
 */
#include "SheetFixture.h"
#include "commerce/CommercePrepareResponse.h"

#include <QSignalSpy>

namespace orvane {
namespace {

using namespace orvane::testing;

const QString kOptionChanged = QStringLiteral("commerce_option_changed");
const QString kNudgeShown = QStringLiteral("commerce_nudge_shown");
const QString kNudgeSelected = QStringLiteral("commerce_nudge_selected");

// The Shopify cart fixture with its product candidates in `order` (the best fit stays first).
CommercePrepareResponse reordered(const QStringList& order)
{
    CommercePrepareResponse reply = prepareFixture(kShopifyCart);
    // The fixture's list is copied first because the reply's own list is replaced below. The
    // optional is read without a check, so the fixture has to carry candidates.
    const QList<CommerceCandidateOption> all = *reply.purchaseSheet.productCandidates;
    QList<CommerceCandidateOption> candidates;
    for (const QString& id : order) {
        for (const CommerceCandidateOption& candidate : all) {
            if (candidate.id == id)
                candidates.append(candidate);
        }
        // An id that starts with cand- but is not in the fixture is left out silently, while other
        // ids get a made-up candidate: other-1 becomes one labelled "Product other-1". An id
        // without the prefix that the fixture does hold would be added twice.
        if (!id.startsWith(QStringLiteral("cand-"))) {
            CommerceCandidateOption made;
            made.id = id;
            made.label = QStringLiteral("Product ") + id;
            candidates.append(made);
        }
    }
    reply.purchaseSheet.productCandidates = candidates;
    return reply;
}

class CommercePurchaseSheetModelTest : public SheetFixture {};

TEST_F(CommercePurchaseSheetModelTest, ARebuildFollowsTheSelectedCandidateToItsNewPlaceWithoutAnEvent)
{
    apply(kShopifyCart);
    ASSERT_EQ(optionIDs(), (QStringList{"cand-v60-02", "cand-kalita-185", "cand-origami-m"}));
    sheet->selectOption(2);
    captured.clear();
    QSignalSpy moved(sheet.get(), &CommercePurchaseSheetModel::currentOptionIndexChanged);

    sheet->didUpdateCheckoutOptions(reordered({"cand-origami-m", "cand-v60-02", "cand-kalita-185"}));

    // The best fit stays in front although the reply lists cand-origami-m first. That candidate
    // moves from 2 to 1, and the index has to follow, or the sheet would show cand-kalita-185
    // while cand-origami-m is selected.
    EXPECT_EQ(optionIDs(), (QStringList{"cand-v60-02", "cand-origami-m", "cand-kalita-185"}));
    EXPECT_EQ(sheet->currentOptionIndex(), 1);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(sheet->selectedProductCandidateID(), QStringLiteral("cand-origami-m"));
    EXPECT_TRUE(captured.isEmpty());
}

TEST_F(CommercePurchaseSheetModelTest, ARebuildWithoutTheSelectedCandidateKeepsOrClampsTheIndex)
{
    struct Case {
        const char* name;
        int selected;           // option selected in the Shopify cart's three
        QStringList candidates; // of the new reply; "" for a reply without best fit or candidates
        int index;
    };
    // The best fit takes place 0 in front of the candidates. One candidate makes two options, so
    // index 2 is clamped to 1; two make three options, so index 1 stays; with no options the index
    // is 0.
    const QList<Case> cases{
        {"shorter list clamps to its last option", 2, {"cand-kalita-185"}, 1},
        {"same length keeps the place", 1, {"other-1", "other-2"}, 1},
        {"an empty list goes to 0", 2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        apply(kShopifyCart);
        sheet->selectOption(c.selected);
        const QString selected = sheet->selectedProductCandidateID();
        captured.clear();

        CommercePrepareResponse reply = reordered(c.candidates);
        if (c.candidates.isEmpty()) {
            reply.purchaseSheet.productName.clear();
            reply.purchaseSheet.productCandidates.reset();
        }
        sheet->didUpdateCheckoutOptions(reply);

        EXPECT_EQ(sheet->currentOptionIndex(), c.index);
        // The selected id stays even though no option has it any more: this update moves only the
        // index and leaves the choice of product alone.
        EXPECT_EQ(sheet->selectedProductCandidateID(), selected);
        EXPECT_TRUE(captured.isEmpty());
    }
}

TEST_F(CommercePurchaseSheetModelTest, AfterAPrepareReplyTheOptionOnShowIsTheCandidateTheBaseChose)
{
    apply(kShopifyCart);
    sheet->selectOption(2);
    sheet->prepare();
    EXPECT_EQ(lastBody(kPreparePath).value("selected_product_candidate_id").toString(),
              QStringLiteral("cand-origami-m"));

    // The server settles on the Kalita instead; the base takes the server's choice and the option follows it.
    CommercePrepareResponse reply = prepareFixture(kShopifyCart);
    reply.purchaseSheet.selectedProductCandidateId = QStringLiteral("cand-kalita-185");
    reply.purchaseSheet.productName = QStringLiteral("Kalita Wave 185 Dripper");
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
    FakePipeline::settle();

    EXPECT_EQ(sheet->selectedProductCandidateID(), QStringLiteral("cand-kalita-185"));
    // The id and the index are separate state, so both are checked against the same option. The
    // assert keeps the next line from reading an empty optional.
    ASSERT_TRUE(sheet->indexOfSelectedOption());
    EXPECT_EQ(sheet->currentOptionIndex(), *sheet->indexOfSelectedOption());
    EXPECT_EQ(sheet->options().at(sheet->currentOptionIndex()).id, QStringLiteral("cand-kalita-185"));
}

TEST_F(CommercePurchaseSheetModelTest, SteppingStopsAtTheEndsAndReportsEachMove)
{
    apply(kNetworkNudges);
    ASSERT_EQ(optionIDs(), (QStringList{"cand-v60-02", "network-nudge:maya-chemex", "network-nudge:sam-origami",
                                        "cand-kalita-185"}));
    // Starts on the last of four options, so a step forward has nowhere to go and must report
    // nothing.
    sheet->selectOption(3);
    captured.clear();

    sheet->stepOption(+1);
    EXPECT_TRUE(events(kOptionChanged).isEmpty());
    EXPECT_EQ(sheet->currentOptionIndex(), 3);

    sheet->stepOption(-1);
    const auto changed = events(kOptionChanged);
    ASSERT_EQ(changed.size(), 1);
    // position is the place after the step, 3 - 1 = 2, counted from 0, and is_nudge describes the
    // option arrived at, not the one left.
    EXPECT_EQ(changed.first().properties,
              (AnalyticsProperties{{"card_id", "s1"}, {"position", 2}, {"option_count", 4}, {"is_nudge", true}}));
    EXPECT_EQ(sheet->selectedProductCandidateID(), QStringLiteral("network-nudge:sam-origami"));
    // Steps never wrap and never leave the list, however large.
    sheet->stepOption(-100);
    // From 2 a step of -100 ends at 0, and from 0 the largest int ends at 3, the last place.
    EXPECT_EQ(sheet->currentOptionIndex(), 0);
    sheet->stepOption(std::numeric_limits<int>::max());
    EXPECT_EQ(sheet->currentOptionIndex(), 3);
}

TEST_F(CommercePurchaseSheetModelTest, ThreeOptionsStepBackFromTheLastWithOneEvent)
{
    apply(kShopifyCart);
    sheet->selectOption(2);
    captured.clear();
    sheet->stepOption(+1);
    EXPECT_TRUE(captured.isEmpty());
    sheet->stepOption(-1);
    const auto changed = events(kOptionChanged);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().properties,
              (AnalyticsProperties{{"card_id", "s1"}, {"position", 1}, {"option_count", 3}, {"is_nudge", false}}));
    // What leaves the machine is the same: every key is on the commerce allow-list.
    const auto sent = analytics.fake->events(kOptionChanged);
    // selectOption(2) was reported as well, before captured was emptied, so the step back is the
    // last event here.
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().properties, changed.first().properties);
}

TEST_F(CommercePurchaseSheetModelTest, SelectingOutOfRangeIsIgnoredAndTheCurrentOptionStillReports)
{
    apply(kShopifyCart);
    captured.clear();
    // Three options make 0 to 2 valid: -1 is just below, 3 just past the end and 100 far outside.
    // Both calls have to ignore such an index.
    for (int index : {-1, 3, 100}) {
        sheet->selectOption(index);
        sheet->noteNudgeShown(index);
    }
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_EQ(sheet->currentOptionIndex(), 0);

    // Option 0 is already current. Selecting it moves nothing but is still reported, unlike a step
    // that cannot move.
    sheet->selectOption(0);
    EXPECT_EQ(events(kOptionChanged).size(), 1);

    // With no options stepping does nothing at all.
    sheet = makeSheet();
    // No reply was applied to this new model, so its option list is empty. The count below stays
    // at the one event from before.
    sheet->stepOption(1);
    EXPECT_EQ(sheet->currentOptionIndex(), 0);
    EXPECT_EQ(events(kOptionChanged).size(), 1);
}

TEST_F(CommercePurchaseSheetModelTest, ANudgeIsReportedShownOncePerModel)
{
    apply(kNetworkNudges);
    EXPECT_TRUE(events(kNudgeShown).isEmpty());

    // Maya's option is selected three times and stays current through a rebuild, Sam's is selected
    // once; only the first showing of each is reported. The rebuild in the middle shows that a new
    // option list does not reset what was seen.
    sheet->selectOption(1); // Maya's
    sheet->selectOption(0);
    sheet->selectOption(1);
    sheet->didUpdateCheckoutOptions(prepareFixture(kNetworkNudges));
    sheet->selectOption(2); // Sam's
    sheet->selectOption(1);

    const auto shown = events(kNudgeShown);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).properties, (AnalyticsProperties{{"candidate_id", "network-nudge:maya-chemex"},
                                                           {"evidence_kind", "text_opinion"},
                                                           {"sentiment_label", "loves it"},
                                                           {"position", 1}}));
    EXPECT_EQ(shown.at(1).properties.value("candidate_id"), QStringLiteral("network-nudge:sam-origami"));
    EXPECT_EQ(sheet->seenNudgeIDs(), (QSet<QString>{"network-nudge:maya-chemex", "network-nudge:sam-origami"}));

    // A new sheet reports them again.
    sheet = makeSheet();
    apply(kNetworkNudges);
    sheet->selectOption(1);
    EXPECT_EQ(events(kNudgeShown).size(), 3);
}

TEST_F(CommercePurchaseSheetModelTest, AFirstReplyOpeningOnANudgeReportsItWithoutTheUser)
{
    // Without a best fit, and with a network purchase as the first candidate, the base selects that one.
    CommercePrepareResponse reply = prepareFixture(kNetworkNudges);
    reply.purchaseSheet.productName.clear();
    reply.purchaseSheet.selectedProductCandidateId.reset();
    reply.purchaseSheet.productCandidates->move(1, 0);
    sheet->applySelection(intentRecord(), reply, std::nullopt, false);

    ASSERT_FALSE(sheet->options().isEmpty());
    ASSERT_EQ(sheet->options().first().source, PurchaseOption::Source::networkNudge);
    EXPECT_EQ(sheet->selectedProductCandidateID(), sheet->options().first().id);
    EXPECT_EQ(sheet->currentOptionIndex(), 0);
    const auto shown = events(kNudgeShown);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().properties.value("position"), 0);
    // Opening on an option is not a move by the user, so the nudge counts as shown but no option
    // change is reported.
    EXPECT_TRUE(events(kOptionChanged).isEmpty());
}

TEST_F(CommercePurchaseSheetModelTest, ANudgeWithoutKindOrLabelGoesAsEmptyAndLeavesWithoutThem)
{
    apply(kNetworkNudges);
    sheet->selectOption(2); // Sam's: no evidence kind, no sentiment

    const auto shown = events(kNudgeShown);
    ASSERT_EQ(shown.size(), 1);
    // The missing kind and label are empty strings here, so the event has the same keys as Maya's;
    // in what is sent on, both keys are gone.
    EXPECT_EQ(shown.first().properties, (AnalyticsProperties{{"candidate_id", "network-nudge:sam-origami"},
                                                             {"evidence_kind", ""},
                                                             {"sentiment_label", ""},
                                                             {"position", 2}}));
    const auto sent = analytics.fake->events(kNudgeShown);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().properties,
              (AnalyticsProperties{{"candidate_id", "network-nudge:sam-origami"}, {"position", 2}}));
}

TEST_F(CommercePurchaseSheetModelTest, EachPrepareOfANudgeReportsItsSelection)
{
    apply(kNetworkNudges);
    sheet->selectOption(1);
    sheet->prepare();
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, prepareFixture(kNetworkNudges).encode()));
    FakePipeline::settle();
    // The reply names the best fit again; pick Maya's once more and prepare a second time.
    sheet->selectOption(1);
    sheet->prepare();

    const auto selected = events(kNudgeSelected);
    // Selections are counted per prepare, not once per nudge as shown events are.
    ASSERT_EQ(selected.size(), 2);
    for (const CapturedEvent& event : selected)
        EXPECT_EQ(event.properties,
                  (AnalyticsProperties{{"candidate_id", "network-nudge:maya-chemex"}, {"position", 1}}));
}

TEST_F(CommercePurchaseSheetModelTest, APrepareThatReturnsEarlyReportsNoNudgeSelection)
{
    struct Case {
        const char* name;
        std::function<void(CommercePurchaseSheetModel&)> arrange;
    };
    // Each arrangement selects a nudge and then gives prepare() one reason to stop: no intent,
    // because only the id was set; a refresh already running; or a confirm reply that leaves the
    // settlement unconfirmed.
    const QList<Case> cases{
        {"no intent",
         [](CommercePurchaseSheetModel& m) { m.setSelectedProductCandidateID("network-nudge:maya-chemex"); }},
        {"a prepare running",
         [](CommercePurchaseSheetModel& m) {
             m.applySelection(intentRecord(), prepareFixture(kNetworkNudges), std::nullopt, false);
             m.selectOption(1);
             m.setIsRefreshingSelection(true);
         }},
        {"order left unknown",
         [](CommercePurchaseSheetModel& m) {
             m.applySelection(intentRecord(), prepareFixture(kNetworkNudges), std::nullopt, false);
             m.selectOption(1);
             m.setLastConfirmResponse(confirmReply(QStringLiteral("blocked"), QStringLiteral("ok"), false,
                                                   {QStringLiteral("settlement_unconfirmed")}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        c.arrange(*sheet);
        // Without a nudge selected the missing event would prove nothing, since prepare() would
        // have no nudge to report anyway.
        ASSERT_TRUE(sheet->selectedProductCandidateID().startsWith("network-nudge:"));
        captured.clear();
        sheet->prepare();
        EXPECT_TRUE(events(kNudgeSelected).isEmpty());
    }
}

} // namespace
} // namespace orvane
