/*
 * Checks how the buyer surface loads a page detail and a price history for its picks, reads
 * unfinished details again, and runs purchases. In most tests makeSurface builds the surface,
 * preparedWith hands it a prepare reply, and that reply sends the first requests. The tests then
 * answer through the fake network and move the fake scheduler by hand, so no real time passes.
 * Details, histories, loading marks and purchases are all keyed by candidate id, and many cases
 * turn on what happens when that id stays the same while something else changes.
 */
#include "support/buyer/BuyerSurfaceHarness.h"

#include "commerce/BuyerPickDetail.h"
#include "commerce/CommercePrepareResponse.h"
#include "foundation/time/AppTimeZone.h"

#include <QSignalSpy>
#include <QTimeZone>

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Either flag alone keeps a detail waiting, so each has its own answer here. The three "about"
// texts differ, which lets a test tell which answer was stored.
const QJsonObject kPendingDetail{{"about", "Reading the page"}, {"detail_pending", true}};
const QJsonObject kOwnersPendingDetail{{"about", "Reading owners"}, {"owners_pending", true}};
const QJsonObject kWholeDetail{{"about", "A steady pour"}, {"detail_pending", false}, {"owners_pending", false}};

// Sets only the id and the page, leaving the other fields at their defaults. A nullopt URL stands
// for a pick without a page.
CommerceBuyerPick pickAt(const QString& candidate, const std::optional<QString>& detailURL)
{
    CommerceBuyerPick pick;
    pick.candidateId = candidate;
    pick.detailUrl = detailURL;
    return pick;
}

class BuyerSurfaceDetailsTest : public BuyerSurfaceFixture {
protected:
    // Counts every request sent for the page, answered or not. net->pending, by contrast, counts
    // those still waiting for an answer.
    int detailRequests(const QString& candidate) const { return int(net->calls("GET", detailPath(candidate)).size()); }
};

TEST_F(BuyerSurfaceDetailsTest, OnlyPicksPagesAreRequestedAndEachOnce)
{
    CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));
    // Only "a" has a page of the expected form. "b" is a path outside the picks pages, "c" an
    // absolute URL on another host even though its path looks right, and "d" has no page.
    reply.picks = QList<CommerceBuyerPick>{
        pickAt(QStringLiteral("a"), detailPath(QStringLiteral("a"))),
        pickAt(QStringLiteral("b"), QStringLiteral("/api/other/x")),
        pickAt(QStringLiteral("c"), QStringLiteral("https://evil.example/api/v1/commerce/picks/c")),
        pickAt(QStringLiteral("d"), std::nullopt),
    };
    makeSurface();
    preparedWith(reply);
    // The prepare reply has already started a load, so this is a second one while the request for
    // "a" is still out. It must not send that request again.
    surface->loadDetails();

    QStringList asked;
    for (const FakePipeline::Call& call : net->calls()) {
        // Executor status and price history requests go out as well and are left out here.
        // Whatever else was requested stays in the list, so a request for "b" or "c" would show
        // up.
        if (call.method == "GET" && call.target != kExecutorStatusPath && !call.target.startsWith(kPriceHistoryPath))
            asked << call.target;
    }
    EXPECT_EQ(asked, QStringList{detailPath(QStringLiteral("a"))});
    const auto call = net->calls("GET", detailPath(QStringLiteral("a"))).first();
    // Details get a long timeout and no retry, the reverse of price histories, which get 10 s and
    // a retry.
    EXPECT_EQ(call.timeout, RequestTimeout::s60);
    EXPECT_FALSE(call.retryOnTimeout);
    EXPECT_EQ(surface->loadingDetails(), QSet<QString>{"a"});

    ASSERT_TRUE(answerDetail(QStringLiteral("a"), kWholeDetail));
    EXPECT_TRUE(surface->loadingDetails().isEmpty());
    EXPECT_EQ(surface->details().keys(), QStringList{"a"});
    EXPECT_EQ(surface->details().value("a").about, "A steady pour");
    EXPECT_TRUE(surface->refetching().isEmpty());
}

// A failure clears the loading mark and stores nothing, so the next load finds the pick neither
// loading nor stored and asks again.
TEST_F(BuyerSurfaceDetailsTest, AFailedDetailIsAskedForAgainByTheNextLoad)
{
    makeSurface();
    preparedWith(prepareFixture(QStringLiteral("with_picks")));
    ASSERT_TRUE(net->answer("GET", detailPath(kHearth), 500, QJsonObject{{"detail", "down"}}));
    FakePipeline::settle();
    EXPECT_FALSE(surface->loadingDetails().contains(kHearth));
    EXPECT_FALSE(surface->details().contains(kHearth));
    surface->loadDetails();
    EXPECT_EQ(detailRequests(kHearth), 2);
    // Electra's first request is still unanswered, so the second load leaves it alone.
    EXPECT_EQ(detailRequests(kElectra), 1);
}

TEST_F(BuyerSurfaceDetailsTest, PriceKeysComeFromTheSheetOrTheCandidateAndGoOutEncoded)
{
    const CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));
    makeSurface();
    struct Row {
        const char* name;
        CommerceBuyerPick pick;
        std::optional<QString> key;
    };
    // The same Hearth pick with only the prepared flag turned off: its key must then come from its
    // candidate instead of the sheet.
    CommerceBuyerPick unprepared = pickOf(reply, kHearth);
    unprepared.prepared = false;
    CommerceBuyerPick noCandidate = pickOf(reply, kElectra);
    noCandidate.candidateId.reset();
    const Row rows[] = {
        {"prepared pick: the sheet's key", pickOf(reply, kHearth), QStringLiteral("hearth kettle+1l&black")},
        {"unprepared: its candidate's key", unprepared, QStringLiteral("hearth candidate key")},
        {"another candidate's key", pickOf(reply, kElectra), QStringLiteral("electra+variable&1l")},
        {"candidate without a key", pickOf(reply, kNordic), std::nullopt},
        {"no candidate id", noCandidate, std::nullopt},
        {"not among the candidates", pickAt(QStringLiteral("cand-other"), std::nullopt), std::nullopt},
    };
    // Both sources of a key, the sheet and the candidates, arrive with the reply, so even the rows
    // that get a key later have none yet.
    for (const Row& row : rows)
        EXPECT_EQ(surface->priceKey(row.pick), std::nullopt) << row.name << ": no key before a prepare reply";

    preparedWith(reply);
    for (const Row& row : rows)
        EXPECT_EQ(surface->priceKey(row.pick), row.key) << row.name;

    QStringList histories;
    for (const FakePipeline::Call& call : net->calls()) {
        if (call.target.startsWith(kPriceHistoryPath)) {
            histories << call.target;
            EXPECT_EQ(call.timeout, RequestTimeout::s10);
            EXPECT_TRUE(call.retryOnTimeout);
        }
    }
    // Nordic's candidate has no key, so no request goes out for it. The keys hold characters with
    // a meaning in a query: a raw "&" would end the parameter and a raw "+" can be read as a
    // space, so they become %26 and %2B, and a space becomes %20.
    EXPECT_EQ(histories, (QStringList{kPriceHistoryPath + "?product_key=hearth%20kettle%2B1l%26black",
                                      kPriceHistoryPath + "?product_key=electra%2Bvariable%261l"}));
    EXPECT_EQ(surface->loadingHistories(), (QSet<QString>{kHearth, kElectra}));

    // One success and one failure: both loading marks must go, but only the success leaves a
    // stored history.
    ASSERT_TRUE(net->answer("GET", histories[0], 200, QJsonObject{{"summary", "Steady for 90 days."}}));
    ASSERT_TRUE(net->answer("GET", histories[1], 500, QJsonObject{}));
    FakePipeline::settle();
    EXPECT_TRUE(surface->loadingHistories().isEmpty());
    EXPECT_EQ(surface->histories().keys(), QStringList{kHearth});
    EXPECT_EQ(surface->histories().value(kHearth).summary, "Steady for 90 days.");
    // The failed one is asked for again; the stored one is not.
    surface->loadDetails();
    EXPECT_EQ(net->calls("GET", histories[0]).size(), 1);
    EXPECT_EQ(net->calls("GET", histories[1]).size(), 2);
}

// The first answer leaves the detail pending, and refetches follow at 15, 30, 45, 60 and 75 s.
// After the fifth the surface gives up waiting and keeps what it has.
TEST_F(BuyerSurfaceDetailsTest, APendingDetailIsFetchedFiveMoreTimesThenStopsWaiting)
{
    for (const QJsonObject& pending : {kPendingDetail, kOwnersPendingDetail}) {
        SCOPED_TRACE(pending.value("about").toString().toStdString());
        makeSurface();
        preparedWith(prepareFixture(QStringLiteral("with_picks")));
        // The baseline already includes the load started by the prepare reply, whose answer is not
        // one of the five attempts.
        const int before = detailRequests(kHearth);
        ASSERT_TRUE(answerDetail(kHearth, pending));
        EXPECT_EQ(surface->refetching(), QSet<QString>{kHearth});
        EXPECT_TRUE(surface->detailPending(pickOf(*surface->prepared(), kHearth))
                    || surface->ownersPending(pickOf(*surface->prepared(), kHearth)));

        // One second short of the interval nothing may be sent. The first step in the loop adds
        // the missing second, and later steps take the full 15 s, so attempt 3 falls at 14 + 1 +
        // 15 + 15 = 45 s.
        scheduler->advance(14s);
        EXPECT_EQ(detailRequests(kHearth), before);
        for (int attempt = 1; attempt <= 5; ++attempt) {
            scheduler->advance(attempt == 1 ? 1s : 15s);
            ASSERT_EQ(detailRequests(kHearth), before + attempt) << "at " << 15 * attempt << " s";
            // A failed fetch counts as an attempt too.
            if (attempt == 3)
                ASSERT_TRUE(net->answer("GET", detailPath(kHearth), 503, QJsonObject{}));
            else
                ASSERT_TRUE(net->answer("GET", detailPath(kHearth), 200, pending));
            FakePipeline::settle();
        }
        EXPECT_TRUE(surface->refetching().isEmpty());
        // The last answer still had a pending flag set, yet both are stored as false, so nothing
        // goes on showing a wait that has ended. The text of the answer is kept.
        const BuyerPickDetail stored = surface->details().value(kHearth);
        EXPECT_EQ(stored.detailPending, false);
        EXPECT_EQ(stored.ownersPending, false);
        EXPECT_EQ(stored.about, pending.value("about").toString());
        // Five minutes would hold twenty more intervals, and none of them may send a request.
        scheduler->advance(5min);
        EXPECT_EQ(detailRequests(kHearth), before + 5);
    }
}

TEST_F(BuyerSurfaceDetailsTest, ADetailThatCompletesStopsItsRefetch)
{
    makeSurface();
    preparedWith(prepareFixture(QStringLiteral("with_picks")));
    ASSERT_TRUE(answerDetail(kHearth, kPendingDetail));
    scheduler->advance(15s);
    ASSERT_TRUE(answerDetail(kHearth, kPendingDetail));
    EXPECT_EQ(surface->refetching(), QSet<QString>{kHearth});
    scheduler->advance(15s);
    ASSERT_TRUE(answerDetail(kHearth, kWholeDetail));
    EXPECT_TRUE(surface->refetching().isEmpty());
    EXPECT_EQ(surface->details().value(kHearth).about, "A steady pour");
    scheduler->advance(5min);
    // The load from the reply, the refetch at 15 s that was still pending, and the one at 30 s
    // that brought the whole detail.
    EXPECT_EQ(detailRequests(kHearth), 3);
}

TEST_F(BuyerSurfaceDetailsTest, AMovedPageEndsTheOldRefetchAndDropsItsDetailBeforeThePicksChange)
{
    const CommercePrepareResponse first = prepareFixture(QStringLiteral("with_picks"));
    CommercePrepareResponse moved = first;
    // The candidate id stays the same and only the page moves, so the id alone cannot tell an old
    // detail from a current one.
    const QString newPath = detailPath(QStringLiteral("hearth-v2"));
    (*moved.picks)[0].detailUrl = newPath;
    makeSurface();
    preparedWith(first);
    ASSERT_TRUE(answerDetail(kHearth, kPendingDetail));
    scheduler->advance(15s);
    ASSERT_EQ(net->pending("GET", detailPath(kHearth)), 1) << "the refetch is out";

    // At each change: whether the old detail is still there, and which page the shown pick has.
    QList<std::pair<bool, QString>> seen;
    QObject::connect(surface.get(), &BuyerSurfaceModel::changed, surface.get(), [&] {
        seen.append({surface->details().contains(kHearth),
                     surface->picks().isEmpty() ? QString() : surface->picks().first().detailUrl.value_or(QString())});
    });
    surface->applyPrepare(moved, false);
    // The slot writes to a local of this test while the surface belongs to the fixture, so it is
    // disconnected once the changes of interest are recorded.
    QObject::disconnect(surface.get(), &BuyerSurfaceModel::changed, surface.get(), nullptr);
    ASSERT_GE(seen.size(), 2);
    // At the first change the old detail is gone while the pick still has its old page. A listener
    // therefore never sees the old detail next to the new page.
    EXPECT_EQ(seen.first(), std::make_pair(false, detailPath(kHearth)));
    EXPECT_TRUE(surface->refetching().isEmpty());
    // The new page is requested at once, although the old refetch is still unanswered. A first
    // load still in flight holds the new request back instead, as the next test shows.
    EXPECT_EQ(net->pending("GET", newPath), 1);

    // The new page is pending too: its own refetch starts; the old one's late answer neither stores nor ends it.
    ASSERT_TRUE(answerDetail(QStringLiteral("hearth-v2"), kOwnersPendingDetail));
    EXPECT_EQ(surface->refetching(), QSet<QString>{kHearth});
    ASSERT_TRUE(answerDetail(kHearth, kWholeDetail));
    // This text came from the new page. Had the late answer been stored, it would read "A steady
    // pour".
    EXPECT_EQ(surface->details().value(kHearth).about, "Reading owners");
    EXPECT_EQ(surface->refetching(), QSet<QString>{kHearth});
    scheduler->advance(15s);
    EXPECT_EQ(net->pending("GET", newPath), 1);
    // The old page had its first load and one refetch. The last 15 s produced a request for the
    // new page only.
    EXPECT_EQ(detailRequests(kHearth), 2);
}

// The loading mark is kept by candidate id, so the moved page waits for the old request to finish.
// That answer is then dropped and the new page requested straight away, which is why Electra still
// counts as loading at the end.
TEST_F(BuyerSurfaceDetailsTest, AnAnswerForAPageThatMovedIsDroppedAndTheNewPageLoaded)
{
    const CommercePrepareResponse first = prepareFixture(QStringLiteral("with_picks"));
    CommercePrepareResponse moved = first;
    (*moved.picks)[1].detailUrl = detailPath(QStringLiteral("electra-v2"));
    makeSurface();
    preparedWith(first);
    // Still loading the old page: the new reply does not ask again until the old answer lands.
    surface->applyPrepare(moved, false);
    EXPECT_EQ(net->pending("GET", detailPath(QStringLiteral("electra-v2"))), 0);
    ASSERT_TRUE(answerDetail(kElectra, kWholeDetail));
    EXPECT_FALSE(surface->details().contains(kElectra));
    EXPECT_EQ(net->pending("GET", detailPath(QStringLiteral("electra-v2"))), 1);
    EXPECT_EQ(surface->loadingDetails().contains(kElectra), true);
}

class BuyerSurfacePurchaseTest : public BuyerSurfaceFixture {
protected:
    CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));

    void ready()
    {
        makeSurface();
        preparedWith(reply);
        // Drops the events captured during setup, so a test sees only those of its own purchases.
        captured.clear();
    }

    // One prepare of intent "i1" lands, made for `candidate`.
    void landPrepare(const QString& candidate)
    {
        // The landed reply carries no picks, only a sheet that selects the candidate. It goes to
        // the tracker directly, and is recorded between begin and finish as a prepare in flight
        // would be.
        CommercePrepareResponse landed = reply;
        landed.picks.reset();
        landed.purchaseSheet.selectedProductCandidateId = candidate;
        tracker.beginPrepare(QStringLiteral("i1"));
        tracker.recordReply(landed, QStringLiteral("i1"));
        tracker.finishPrepare(QStringLiteral("i1"));
    }
};

TEST_F(BuyerSurfacePurchaseTest, APurchaseIsMadeOnceAndOnlyAfterThePrepareReply)
{
    makeSurface();
    // Without a reply there is nothing to buy from, so the call leaves no purchase, block or event
    // behind.
    surface->purchase(pickOf(reply, kElectra));
    EXPECT_TRUE(surface->purchases().isEmpty());
    EXPECT_TRUE(blocks.isEmpty());
    EXPECT_TRUE(captured.isEmpty());

    preparedWith(reply);
    captured.clear();
    surface->purchase(pickOf(reply, kElectra));
    // The second call finds the purchase stored under the pick's candidate id, so there is still
    // one block and one opening event.
    surface->purchase(pickOf(reply, kElectra));
    ASSERT_EQ(surface->purchases().size(), 1);
    ASSERT_EQ(blocks.size(), 1);
    BuyerPurchase* purchase = surface->purchases().value(kElectra);
    EXPECT_EQ(purchase->pick(), pickOf(reply, kElectra));
    EXPECT_EQ(&purchase->block(), blocks[0].data());
    EXPECT_EQ(blocks[0]->intent()->id, "i1");
    ASSERT_EQ(blocks[0]->updates.size(), 1);
    // The new block is handed the whole prepare reply as its first update and so starts out ready.
    EXPECT_EQ(blocks[0]->updates[0].encode(), reply.encode());
    EXPECT_EQ(blocks[0]->state(), PurchaseBlockModel::LoadState::ready());
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(captured[0].event, "commerce_sheet_opened");
    EXPECT_EQ(captured[0].properties, (AnalyticsProperties{{"card_id", "s1"}, {"source", "buyer"}}));
}

TEST_F(BuyerSurfacePurchaseTest, APurchasePreparesItsPickUnlessThatIsDoneOrCannotBe)
{
    // "before" runs ahead of the first purchase call and "between" runs between the two, so a
    // count of 1 means that only the first call prepared.
    struct Row {
        const char* name;
        QString pick;
        std::function<void()> before;
        std::function<void(BuyerPurchase&)> between;
        int prepares; // after a first and a second call
    };
    const auto none = [] {};
    const auto nothing = [](BuyerPurchase&) {};
    // The reply's sheet selects Hearth, so buying Hearth needs no prepare, while Electra does. In
    // the "otherwise" row the fake block only counts its prepares and nothing lands in the
    // tracker, so the second call prepares again.
    const Row rows[] = {
        {"the tracker prepared this pick", kHearth, none, nothing, 0},
        {"a prepare is in flight", kElectra, [this] { tracker.beginPrepare("i1"); }, nothing, 0},
        {"otherwise, each time", kElectra, none, nothing, 2},
        {"busy", kElectra, none, [this](BuyerPurchase&) { blocks.last()->setIsPreparingCheckout(true); }, 1},
        {"gone", kElectra, none,
         [this](BuyerPurchase& purchase) {
             // A prepare that lands for another candidate than the purchase's own is what makes
             // the pick count as gone.
             landPrepare(QStringLiteral("cand-other"));
             purchase.checkOwnPrepare();
             ASSERT_TRUE(purchase.goneMessage());
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        row.before();
        surface->purchase(pickOf(reply, row.pick));
        BuyerPurchase* purchase = surface->purchases().value(row.pick);
        ASSERT_NE(purchase, nullptr);
        row.between(*purchase);
        surface->purchase(pickOf(reply, row.pick));
        EXPECT_EQ(blocks.last()->prepares, row.prepares);
        // The in-flight row leaves its prepare open. The tracker is shared by all rows, so it has
        // to be finished before the next one.
        if (surface->prepareInFlight())
            tracker.finishPrepare(QStringLiteral("i1"));
        // Back to the reply's own candidate for the next row.
        landPrepare(kHearth);
    }
}

TEST_F(BuyerSurfacePurchaseTest, EnsureCurrentAnswersWhetherTheBlockIsPreparedForItsPick)
{
    ready();
    surface->purchase(pickOf(reply, kHearth));
    surface->purchase(pickOf(reply, kElectra));
    BuyerPurchase* hearth = surface->purchases().value(kHearth);
    BuyerPurchase* electra = surface->purchases().value(kElectra);
    // Blocks are listed in the order of the purchases, so Hearth's is 0 and Electra's is 1.
    FakePurchaseBlock* electraBlock = blocks[1];
    ASSERT_EQ(electraBlock->prepares, 1);

    EXPECT_TRUE(hearth->ensureCurrent());
    EXPECT_FALSE(electra->ensureCurrent());
    EXPECT_EQ(electraBlock->prepares, 2) << "asking prepares the pick again";

    // The tracker still has Hearth prepared, yet a block that is refreshing its selection is not
    // current. The flag is cleared again so that the next check fails for its own reason.
    blocks[0]->setIsRefreshingSelection(true);
    EXPECT_FALSE(hearth->ensureCurrent());
    blocks[0]->setIsRefreshingSelection(false);

    // While a prepare is in flight neither purchase is current, and asking must not start another
    // one, so Electra's count stays at 2.
    tracker.beginPrepare(QStringLiteral("i1"));
    EXPECT_FALSE(hearth->ensureCurrent());
    EXPECT_FALSE(electra->ensureCurrent());
    EXPECT_EQ(electraBlock->prepares, 2);
    tracker.finishPrepare(QStringLiteral("i1"));

    surface->stop();
    EXPECT_FALSE(hearth->ensureCurrent());
}

TEST_F(BuyerSurfacePurchaseTest, APurchasesActivityGoesIntoTheChatAndPointsThePageAtIt)
{
    // Zone and clock are both fixed so that 15:07 UTC is shown as "3:07pm" wherever the test runs.
    setAppTimeZone(QTimeZone::utc());
    clock->setNow(QDateTime::fromString("2026-03-05T15:07:00Z", Qt::ISODate));
    ready();
    surface->purchase(pickOf(reply, kElectra));
    // The spies are made after the purchase, so they count only the signals of the log call: one
    // for the section and one for the change.
    QSignalSpy section(surface.get(), &BuyerSurfaceModel::highlightedSectionChanged);
    QSignalSpy changed(surface.get(), &BuyerSurfaceModel::changed);
    const qsizetype before = surface->chat().size();
    surface->purchases().value(kElectra)->log(QStringLiteral("Opened Hearth & Co"));
    ASSERT_EQ(surface->chat().size(), before + 1);
    const auto& line = surface->chat().last();
    EXPECT_EQ(line.role, BuyerSurfaceModel::ChatMessage::Role::log);
    EXPECT_EQ(line.text, "Opened Hearth & Co");
    EXPECT_EQ(line.time, "3:07pm");
    EXPECT_EQ(surface->highlightedSection(), "purchase");
    EXPECT_EQ(section.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // The zone is set through a free function and not held by the fixture, so the test puts it
    // back itself.
    setAppTimeZone(std::nullopt);
}

} // namespace
} // namespace orvane
