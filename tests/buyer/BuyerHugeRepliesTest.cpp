#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerOverviewView.h"
#include "buyer/BuyerSurfaceModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "uikit/OVLabel.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "PeakMemory.h"
#include "session/PipelineFixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

constexpr int kPicks = 10'000;
const QByteArray kPicksPrefix = "/api/v1/commerce/picks/";
const QByteArray kHistoryPath = "/api/v1/commerce/price-history";

QString candidate(int i)
{
    return QStringLiteral("cand-%1").arg(i);
}

// A prepare reply of intent `intent` with `count` picks, each with its detail page and, through the sheet's price key,
// a price history.
QJsonObject prepareWithPicks(int count, const QString& intent = QStringLiteral("i1"))
{
    QJsonArray picks;
    for (int i = 0; i < count; ++i) {
        picks.append(QJsonObject{
            {"rank", i + 1},
            {"candidate_id", candidate(i)},
            {"prepared", true},
            {"product",
             QJsonObject{{"title", QStringLiteral("Kettle %1").arg(i)}, {"price", 20 + i % 50}, {"currency", "USD"}}},
            {"detail_url", QString::fromLatin1(kPicksPrefix) + candidate(i)}});
    }
    return QJsonObject{{"intent", QJsonObject{{"id", intent},
                                              {"source_platform", "overlay"},
                                              {"product_query", "kettle"},
                                              {"quantity", 1},
                                              {"status", "prepared"},
                                              {"confidence", 0.9},
                                              {"source_excerpt", "a kettle"}}},
                       {"status", "ready"},
                       {"purchase_sheet", QJsonObject{{"product_name", "Kettle"},
                                                      {"merchant_name", "Hearth"},
                                                      {"merchant_domain", "hearth.example"},
                                                      {"quantity", 1},
                                                      {"confidence", 0.9},
                                                      {"reason", "fits"},
                                                      {"requires_revalidation", false},
                                                      {"checkout_plan", QJsonArray{"cart"}},
                                                      {"price_key", "kettle"}}},
                       {"warnings", QJsonArray{}},
                       {"picks", picks}};
}

// The buyer window's model over a signed-in client on a real HTTP server whose agent found 10,000 picks; details and
// price histories come back a little later, so how many are out at once shows.
class BuyerHugeReplies : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        client->setPrepareTracker(&tracker);
        server.setHandler("GET", kHistoryPath, [](const FakeHttpServer::Request&) {
            return Reply::json(200, QJsonObject{}).after(std::chrono::milliseconds(30));
        });
        // Every detail page.
        server.setDefaultReply(Reply::json(200, QJsonObject{}).after(std::chrono::milliseconds(30)));
        ASSERT_NO_FATAL_FAILURE(open(1, kPicks));
    }

    // Opens the window on suggestion "s<opening>", whose intent "i<opening>" the agent found `picks` picks for, and
    // waits until it is ready and the loads it started are back.
    void open(int opening, int picks)
    {
        const QString intent = QStringLiteral("i%1").arg(opening);
        Suggestion suggestion;
        suggestion.id = QStringLiteral("s%1").arg(opening);
        server.enqueue("POST", "/api/v1/commerce/intents/from-suggestion/" + suggestion.id.toUtf8(),
                       Reply::json(200, QJsonObject{{"intent", prepareWithPicks(0, intent)["intent"]}}));
        server.enqueue("GET", "/api/v1/commerce/executor/status", Reply::json(200, QJsonObject{{"enabled", true}}));
        server.enqueue("POST", "/api/v1/commerce/intents/" + intent.toUtf8() + "/prepare",
                       Reply::json(200, prepareWithPicks(picks, intent)));

        BuyerSurfaceModel::Deps deps;
        deps.client = client.get();
        deps.tracker = &tracker;
        deps.scheduler = scheduler;
        deps.clock = clock;
        surface = std::make_unique<BuyerSurfaceModel>(QStringLiteral("kettle"), suggestion, deps);
        QObject::connect(surface.get(), &BuyerSurfaceModel::changed, [this] {
            mostAtOnce = std::max({mostAtOnce, surface->loadingDetails().size(), surface->loadingHistories().size()});
        });
        surface->start();
        ASSERT_TRUE(
            waitUntil([&] { return surface->phase() == BuyerSurfaceModel::Phase::ready(); }, std::chrono::seconds(30)));
        settle();
    }

    void TearDown() override
    {
        surface.reset();
        PipelineFixture::TearDown();
    }

    // Until no load is out.
    void settle()
    {
        ASSERT_TRUE(
            waitUntil([&] { return surface->loadingDetails().isEmpty() && surface->loadingHistories().isEmpty(); }));
        QCoreApplication::processEvents();
    }

    QSet<QString> detailsAsked() const
    {
        QSet<QString> asked;
        for (const FakeHttpServer::Request& r : server.requests()) {
            if (r.path.startsWith(kPicksPrefix))
                asked.insert(QString::fromLatin1(r.path.mid(kPicksPrefix.size())));
        }
        return asked;
    }
    int requestsTo(bool details) const
    {
        return int(std::ranges::count_if(server.requests(), [&](const FakeHttpServer::Request& r) {
            return details ? r.path.startsWith(kPicksPrefix) : r.path == kHistoryPath;
        }));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    CommercePrepareTracker tracker;
    std::unique_ptr<BuyerSurfaceModel> surface;
    qsizetype mostAtOnce = 0;
};

// 10,000 picks: the window keeps what it can show and says so, and asks for the details and price histories of the
// picks on screen only, a few at a time; another screen asks for its own.
TEST_F(BuyerHugeReplies, TenThousandPicksAskOnlyForWhatIsShown)
{
    ASSERT_EQ(surface->picks().size(), BuyerSurfaceModel::kMaxPicksKept);
    EXPECT_EQ(surface->picks().first().candidateId, candidate(0));
    EXPECT_EQ(surface->knownPicks().size(), BuyerSurfaceModel::kMaxPicksKept);
    ASSERT_TRUE(surface->prepared() && surface->prepared()->picks);
    EXPECT_EQ(surface->prepared()->picks->size(), BuyerSurfaceModel::kMaxPicksKept) << "the reply kept for its sheet";
    ASSERT_FALSE(surface->chat().isEmpty());
    EXPECT_EQ(surface->chat().last().text, QStringLiteral("30 that fit."));
    EXPECT_EQ(surface->chat().last().change, QStringLiteral("Showing 30 picks"));

    // The for-you screen: the lead and the three beside it.
    const QSet<QString> forYou{candidate(0), candidate(1), candidate(2), candidate(3)};
    EXPECT_EQ(detailsAsked(), forYou);
    EXPECT_EQ(requestsTo(true), 4);
    EXPECT_EQ(requestsTo(false), 4);
    EXPECT_LE(mostAtOnce, BuyerSurfaceModel::kMaxLoadsAtOnce);
    EXPECT_GE(mostAtOnce, 2) << "loads overlap";

    // Through the window: "See all" lists the picks kept, and asks for nothing its cards do not show.
    BuyerForYouView forYouView(surface.get());
    forYouView.resize(1100, 760);
    forYouView.show();
    QApplication::processEvents();
    ASSERT_NE(forYouView.seeAllButton(), nullptr);
    EXPECT_EQ(forYouView.seeAllButton()->text(), QStringLiteral("See all 30 →"));
    QTest::mouseClick(forYouView.seeAllButton(), Qt::LeftButton, {}, forYouView.seeAllButton()->rect().center());
    ASSERT_EQ(surface->screen(), BuyerSurfaceModel::Screen::all);
    BuyerOverviewView overview(surface.get());
    overview.resize(1100, 760);
    overview.show();
    QApplication::processEvents();
    EXPECT_EQ(overview.heading()->text(), QStringLiteral("30 picks"));
    settle();
    EXPECT_EQ(requestsTo(true), 4);

    // A product page far down the list: its pick and the two a page turn shows next.
    surface->open(surface->picks().at(20));
    settle();
    const QSet<QString> page{candidate(19), candidate(20), candidate(21)};
    EXPECT_EQ(detailsAsked(), forYou + page);
    EXPECT_EQ(requestsTo(false), 7);
    EXPECT_LE(mostAtOnce, BuyerSurfaceModel::kMaxLoadsAtOnce);
}

using BuyerUnreadableHugeReplies = BuyerHugeReplies;

// What one reply of 10,000 picks holds in this process once decoded and kept whole: the unit what the openings keep is
// held to, with this process's allocator and libraries (a sanitizer's too, under one).
double wholeReplyMiB()
{
    const QByteArray body = QJsonDocument(prepareWithPicks(kPicks)).toJson(QJsonDocument::Compact);
    const qint64 before = heapBytesInUse();
    const json::Decoded<CommercePrepareResponse> reply = CommercePrepareResponse::decode(
        QJsonDocument::fromJson(body).object());
    EXPECT_TRUE(reply && reply->picks && reply->picks->size() == kPicks);
    return double(heapBytesInUse() - before) / (1024 * 1024);
}

// Four openings on replies of 10,000 picks, then one on a reply of three: what is kept of each reply is what the window
// shows, and the rest is given back, so the process ends about as large as after the first opening.
TEST_F(BuyerUnreadableHugeReplies, TenThousandPicksThenThreeGiveTheMemoryBack)
{
    const auto residentMiB = [] { return double(statusValue("VmRSS:")) / 1024; };
    const auto heapMiB = [] { return double(heapBytesInUse()) / (1024 * 1024); };
    // Closed: the window's controller stops the model and lets it go.
    const auto close = [&] {
        surface->stop();
        surface.reset();
        QCoreApplication::processEvents();
    };
    close();
    const double wholeMiB = wholeReplyMiB();
    // What the first opening set up for good (threads, connections), with all it freed given back.
    ::malloc_trim(0);
    const double heldAfterFirst = heapMiB();
    const double afterFirst = residentMiB();
    for (int opening = 2; opening <= 5; ++opening) {
        ASSERT_NO_FATAL_FAILURE(open(opening, opening < 5 ? kPicks : 3));
        close();
    }
    // What the tracker keeps of each reply: the picks and candidates the window keeps.
    for (int opening = 1; opening <= 4; ++opening) {
        const auto kept = tracker.lastResponse().constFind(QStringLiteral("i%1").arg(opening));
        ASSERT_NE(kept, tracker.lastResponse().constEnd());
        ASSERT_TRUE(kept->picks);
        EXPECT_EQ(kept->picks->size(), BuyerSurfaceModel::kMaxPicksKept);
        EXPECT_LE(kept->picks->capacity(), BuyerSurfaceModel::kMaxPicksKept) << "room kept for the whole reply";
    }
    // Before, each opening kept its reply whole; now the four together keep less than half of one.
    const double heldGrowth = heapMiB() - heldAfterFirst;
    EXPECT_LT(heldGrowth, wholeMiB / 2) << "one reply kept whole holds " << wholeMiB << " MiB";
    // And the app gives back by itself what it let go (no trim here): less stays resident than the four replies kept
    // whole would hold. Only that coarse a bound: the allocator keeps up to an arena's top in each worker thread that
    // decoded a reply, more when the program has run other tests before. A sanitizer keeps freed memory in
    // quarantine, resident, so only a process without one can show it.
    double afterAll = 0;
    const auto givenBack = [&] { return afterAll - afterFirst < 4 * wholeMiB; };
    waitUntil(
        [&] {
            QCoreApplication::processEvents();
            afterAll = residentMiB();
            return givenBack() || !kResidentIsTheProgramsOwn;
        },
        std::chrono::seconds(10));
    if (kResidentIsTheProgramsOwn) {
        EXPECT_TRUE(givenBack()) << "resident " << afterFirst << " MiB after the first opening, " << afterAll
                                 << " MiB after the last; one reply kept whole holds " << wholeMiB << " MiB";
    }
}

} // namespace
} // namespace orvane
