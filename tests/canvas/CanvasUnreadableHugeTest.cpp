#include "canvas/CanvasRefreshController.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/SourcesSummary.h"
#include "graph/GraphViewModel.h"
#include "uikit/OVLabel.h"

#include "FakeCanvasWindowModels.h"
#include "PeakMemory.h"
#include "UnreadableGraph.h"
#include "WaitUntil.h"
#include "session/PipelineFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <malloc.h>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;
using namespace std::chrono_literals;

const QByteArray kRelationshipsRoute = "/api/v1/relationships";

Reply onePerson()
{
    Relationship ada;
    ada.peer_id = QStringLiteral("p1");
    ada.display_name = QStringLiteral("Ada");
    ada.channel = QStringLiteral("imessage");
    return Reply::json(200, RelationshipsResponse{1, {{ada}}}.encode());
}

// The canvas over the live graph of a signed-in client on a real HTTP server, whose rings wait for their scores (so
// its tick asks for the people again at least every 15 s, as the set-up's re-reads do); its other models are inert.
class CanvasUnreadableHugeReplies : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        graph = std::make_unique<GraphViewModel>(
            GraphViewModel::fetchRelationshipsThrough(*client), [](GraphViewModel::CoChannelsCompletion) {},
            cache.path(), [] { return loadSessionSnapshot(); }, inert.clock, inert.scheduler);
        server.setHandler("GET", kRelationshipsRoute, [this](const FakeHttpServer::Request&) {
            return huge ? Reply::text(200, millionUnreadableRows(), "application/json") : onePerson();
        });
        CanvasWindowView::Models wiring = inert.models();
        wiring.graph = graph.get();
        inert.makeReady();
        inert.world.ringsLoaded = false;
        window = std::make_unique<CanvasWindowView>(wiring);
        window->resize(1280, 780);
        window->show();
        // The people the window asks for as it appears.
        ASSERT_TRUE(waitUntil([&] { return graph->successfulRelationshipsRequest().has_value(); }, 10s));
        ASSERT_EQ(graph->relationships().size(), 1);
        millionUnreadableRows();
    }

    // Until the answer to the latest ask has reached the graph: a broken one moves the back-off, a good one is applied.
    bool answered()
    {
        const auto held = graph->nextAskAfterFailures();
        const auto applied = graph->successfulRelationshipsRequest();
        const bool came = waitUntil(
            [&] { return graph->nextAskAfterFailures() != held || graph->successfulRelationshipsRequest() != applied; },
            60s);
        // The window's render turn.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return came;
    }

    // Ticks until the next ask has been answered, at most `limit` of time; the time of that ask, none without one.
    std::optional<QDateTime> nextAsk(std::chrono::seconds limit)
    {
        const QDateTime until = inert.clock->now().addDuration(limit);
        const qint64 before = graph->relationshipsRequest();
        while (inert.clock->now() < until) {
            inert.scheduler->advance(CanvasRefreshController::kTick);
            if (graph->relationshipsRequest() > before) {
                const QDateTime at = inert.clock->now();
                EXPECT_TRUE(answered());
                return at;
            }
        }
        return std::nullopt;
    }

    OVLabel* outOfDate() const
    {
        return window->rightPanelSlot()->sourcesSummary()->findChild<OVLabel*>(
            QStringLiteral("sourcesSummary.outOfDate"));
    }

    QTemporaryDir cache;
    FakeCanvasWindowModels inert;
    std::unique_ptr<GraphViewModel> graph;
    std::unique_ptr<CanvasWindowView> window;
    bool huge = false;
};

// What reading `body` as one document takes at its peak in this process (the way a refused reply must never be read),
// from a heap with all it freed so far given back: the figure the refusal's cost is held to, with this process's
// allocator and libraries (and a sanitizer's shadow memory, under one), rather than a figure in MiB.
double documentPeakMiB(const QByteArray& body)
{
    ::malloc_trim(0);
    const qint64 before = statusValue("VmRSS:");
    resetPeak();
    qsizetype rows = 0;
    {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        rows = document.object().value(QStringLiteral("relationships")).toArray().size();
    }
    const qint64 peak = statusValue("VmHWM:");
    ::malloc_trim(0);
    EXPECT_EQ(rows, 1'000'000);
    return double(peak - before) / 1024;
}

// A reply of a million rows that do not read is refused with the reason, read once, at a bounded cost in memory that
// is given back; the rows on screen stay, and the servers are asked again later and later, as silent ones are.
TEST_F(CanvasUnreadableHugeReplies, AMillionRowsThatDoNotReadCostLittleAndAreAskedForLessAndLessOften)
{
    huge = true;
    const double documentMiB = documentPeakMiB(millionUnreadableRows());
    // From a heap with all it freed so far given back.
    ::malloc_trim(0);
    const qint64 before = statusValue("VmRSS:");
    resetPeak();
    graph->refresh(inert.clock->now());
    ASSERT_TRUE(answered());

    EXPECT_EQ(graph->relationships().size(), 1) << "the rows on screen stay";
    const QStringList said = log.systemLines().filter(QStringLiteral("DECODE ERROR for /relationships?max_tier=5"));
    ASSERT_EQ(said.size(), 1) << log.systemLines().join(u'\n').toStdString();
    EXPECT_TRUE(said.first().contains(
        QStringLiteral("missing key: no value for key at relationships[0].is_dormant_strong | bodyBytes=%1")
            .arg(millionUnreadableRows().size())))
        << said.first().toStdString();
    // The body on each side of the loopback and the reader's index of what it read, nothing like the document of a
    // million objects read after the refusal: well under half of what that document takes here.
    const double peakGrowthMiB = double(statusValue("VmHWM:") - before) / 1024;
    EXPECT_LT(peakGrowthMiB, documentMiB / 2) << "the document alone took " << documentMiB << " MiB";
    // And what it took is given back, by the app itself: what stays is a small part of what the reply took at its peak.
    // A sanitizer keeps freed memory in quarantine, resident, so only a process without one can show it.
    double residentGrowthMiB = 0;
    const auto givenBack = [&] { return residentGrowthMiB < peakGrowthMiB / 4; };
    waitUntil(
        [&] {
            QCoreApplication::processEvents();
            residentGrowthMiB = double(statusValue("VmRSS:") - before) / 1024;
            return givenBack() || !kResidentIsTheProgramsOwn;
        },
        10s);
    if (kResidentIsTheProgramsOwn) {
        EXPECT_TRUE(givenBack()) << residentGrowthMiB << " MiB stay of a peak growth of " << peakGrowthMiB << " MiB";
    }

    // Asked again by the tick: every 15 s at first, then later and later (5 s after the first broken answer, doubling).
    const int sent = server.hits("GET", kRelationshipsRoute);
    QList<qint64> gaps;
    QDateTime last = *graph->lastRefreshRequestedAt();
    for (int i = 0; i < 4; ++i) {
        const std::optional<QDateTime> next = nextAsk(std::chrono::minutes(3));
        ASSERT_TRUE(next) << "no ask after " << i + 1 << " broken answers";
        gaps.append(last.secsTo(*next));
        last = *next;
        if (i + 2 == GraphViewModel::kFailingRepliesShown) {
            EXPECT_TRUE(graph->repliesFailing());
            ASSERT_NE(outOfDate(), nullptr);
            EXPECT_EQ(outOfDate()->text(),
                      QStringLiteral("Nembry's answers can't be read, so this may be out of date"));
        }
    }
    EXPECT_EQ(gaps, (QList<qint64>{15, 15, 20, 40}));
    EXPECT_EQ(server.hits("GET", kRelationshipsRoute), sent + gaps.size()) << "each ask sent once";

    // An answer that reads ends the back-off.
    huge = false;
    ASSERT_TRUE(nextAsk(std::chrono::minutes(3)));
    EXPECT_FALSE(graph->repliesFailing());
    EXPECT_FALSE(graph->nextAskAfterFailures());
}

} // namespace
} // namespace orvane
