/*
 * Drives the loading side of the detail sheet: the requests it sends when shown, what replies and
 * failures do to its state and cards, and how it closes. In the first fixture the requests wait in
 * a fake pipeline until a test answers them, so a test picks the order and can look at the sheet
 * in between. Settling comes between a step and its checks, as the sheet gets its requests out and
 * its replies in through the event loop. The second fixture leaves the pipeline out and reads the
 * headers that reach a test server.
 */
#include "canvas/peer/PeerDetailView.h"

#include "engine/EngineClient.h"
#include "session/HookedClientFixture.h"

#include "FakePipeline.h"
#include "QtPrinters.h"
#include "WaitUntil.h"
#include "graph/Relationship.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace orvane::testing;

// Matched as whole strings, so the order of the query parameters is part of what the tests fix.
const QString kMonthly = QStringLiteral("/api/v1/relationships/peer_monthly?peer_id=p-1&months=12");
const QString kContext = QStringLiteral("/api/v1/persons/context?person_id=p-1&detail=brief");

// The id is a parameter because it ends up in the request's query, where the encoding tests need
// odd ones.
Relationship person(const QString& id)
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("imessage");
    r.display_name = QStringLiteral("Ann Lee");
    return r;
}

// Threads travel in the same list as open loops; the kind "thread" is what sends an entry to the
// other card.
QJsonObject loop(const QString& id, const QString& kind, const QString& what)
{
    return {{"id", id}, {"kind", kind}, {"what", what}, {"owner", "me"}};
}

// Two open loops and a thread.
const QJsonObject kFullContext{
    {"person_id", "p-1"},
    {"data", QJsonObject{{"loops", QJsonArray{loop("l1", "follow_up", "Send the photos"), loop("l2", "plan", "Book it"),
                                              loop("t1", "thread", "The spring trip")}}}}};

// One month with one point, enough to tell a loaded history from an empty one.
const QJsonObject kMonthlyReply{{"months", QJsonArray{"2026-01"}},
                                {"points", QJsonArray{QJsonObject{{"year_month", "2026-01"},
                                                                  {"msg_count", 3},
                                                                  {"outbound_count", 1},
                                                                  {"inbound_count", 2},
                                                                  {"undirected_count", 0},
                                                                  {"distinct_active_days", 2},
                                                                  {"distinct_active_days_exact", true}}}}};

// A signed-in client whose requests wait on a fake network, and one detail sheet over it.
class PeerDetailLoad : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;
    // Counts the close callbacks of every sheet the fixture makes, so a test that closes several
    // in turn resets it.
    int closes = 0;

    void SetUp() override
    {
        // The base has to run first: it provides the client that the pipeline is built on.
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
    }

    // Builds the sheet without showing it, so nothing has been requested yet. The close callback
    // holds the fixture's this, so a sheet must not outlive its test.
    std::unique_ptr<PeerDetailView> sheet(const QString& id = QStringLiteral("p-1"))
    {
        return std::make_unique<PeerDetailView>(
            person(id), false, [this] { ++closes; }, std::nullopt, true, false, false,
            PeerDetailView::Services{client.get(), clock});
    }

    // On return both requests are recorded in the pipeline and still unanswered.
    std::unique_ptr<PeerDetailView> shown()
    {
        auto view = sheet();
        view->show();
        FakePipeline::settle();
        return view;
    }
};

// The order of the two calls is fixed, not just their presence, and the encoding test below relies
// on the context coming last. The context gets the longer timeout, 30 s against 10 s, and may be
// retried after one.
TEST_F(PeerDetailLoad, FirstShowAsksForTheHistoryThenTheContext)
{
    auto view = shown();
    const QList<FakePipeline::Call> calls = net->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].target, kMonthly);
    EXPECT_EQ(calls[0].timeout, RequestTimeout::s10);
    EXPECT_EQ(calls[1].method, "GET");
    EXPECT_EQ(calls[1].target, kContext);
    EXPECT_EQ(calls[1].timeout, RequestTimeout::s30);
    EXPECT_TRUE(calls[1].retryOnTimeout);
    EXPECT_FALSE(calls[1].body.has_value());

    // Shown again: the history is not asked for a second time.
    view->hide();
    view->show();
    FakePipeline::settle();
    // Still 2, so the context is not asked for again either; both first requests are still waiting
    // at this point.
    EXPECT_EQ(net->calls().size(), 2);
}

// A raw & or # in the id would end the value early, and a raw + can be read as a space. Characters
// outside ASCII are encoded byte by byte from UTF-8, so é becomes the two bytes C3 A9.
TEST_F(PeerDetailLoad, EveryReservedCharacterOfTheIdIsEncodedInOneValue)
{
    const struct {
        const char* id;
        const char* encoded;
    } cases[] = {
        {"a&b", "a%26b"}, {"a b", "a%20b"}, {"a/b", "a%2Fb"}, {"a+b", "a%2Bb"}, {"a#b", "a%23b"}, {"é", "%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto view = sheet(QString::fromUtf8(c.id));
        view->show();
        FakePipeline::settle();
        const QList<FakePipeline::Call> calls = net->calls();
        ASSERT_FALSE(calls.isEmpty());
        // The pipeline keeps the calls of the earlier cases, so only the last one, the context
        // request of the newest sheet, is compared.
        EXPECT_EQ(calls.last().target,
                  QStringLiteral("/api/v1/persons/context?person_id=") + QLatin1String(c.encoded) + "&detail=brief");
    }
}

// The context fails at once instead of staying in the loading state, and the history request goes
// out regardless.
TEST_F(PeerDetailLoad, AnIdThatCannotBeWrittenFailsWithoutARequest)
{
    // A high surrogate without its low half is not valid UTF-16 and has no UTF-8 form, so it
    // cannot be percent-encoded.
    auto view = sheet(QString(QChar(0xD800)) + u'x');
    view->show();
    FakePipeline::settle();
    ASSERT_EQ(net->calls().size(), 1) << "only the history";
    EXPECT_TRUE(view->contextFailed());
    EXPECT_FALSE(view->loadingContext());
}

// Each load has its own flags, so the first reply ends only its own loading state and the second
// must not disturb what the first one brought.
TEST_F(PeerDetailLoad, TheRepliesMayArriveInEitherOrder)
{
    for (const bool contextFirst : {true, false}) {
        SCOPED_TRACE(contextFirst ? "context first" : "history first");
        auto view = shown();
        // A failed ASSERT leaves only the lambda, not the test; the checks after it still run.
        const auto answerContext = [&] { ASSERT_TRUE(net->answer("GET", kContext, 200, kFullContext)); };
        const auto answerHistory = [&] { ASSERT_TRUE(net->answer("GET", kMonthly, 200, kMonthlyReply)); };
        if (contextFirst)
            answerContext();
        else
            answerHistory();
        FakePipeline::settle();
        EXPECT_EQ(view->loadingContext(), !contextFirst);
        EXPECT_EQ(view->loadingHistory(), contextFirst);
        if (contextFirst)
            answerHistory();
        else
            answerContext();
        FakePipeline::settle();
        EXPECT_FALSE(view->loadingHistory());
        EXPECT_FALSE(view->historyFailed());
        ASSERT_TRUE(view->history().has_value());
        EXPECT_EQ(view->history()->points.size(), 1);
        EXPECT_FALSE(view->loadingContext());
        EXPECT_FALSE(view->contextFailed());
        ASSERT_TRUE(view->context().has_value());
        // The reply holds loops and a thread, so both cards lead the column, the loops first.
        EXPECT_EQ(view->renderedCards().mid(0, 2), (QStringList{"peerDetail.openLoops", "peerDetail.threads"}));
    }
}

// The history fails here as well, which shows that the two failures are kept apart: the context
// stays loaded at first, and a later Retry leaves the history alone.
TEST_F(PeerDetailLoad, AFailureShowsTheErrorCardAndRetryShowsTheLoadingRowAtOnce)
{
    auto view = shown();
    ASSERT_TRUE(net->answer("GET", kContext, 200, kFullContext));
    ASSERT_TRUE(net->answer("GET", kMonthly, 500));
    FakePipeline::settle();
    ASSERT_TRUE(view->context().has_value());
    EXPECT_TRUE(view->historyFailed());
    EXPECT_FALSE(view->history().has_value());

    // A failed reload drops the context that was loaded.
    view->loadContext();
    ASSERT_TRUE(net->answer("GET", kContext, 500));
    FakePipeline::settle();
    EXPECT_FALSE(view->context().has_value());
    EXPECT_TRUE(view->contextFailed());
    const QStringList failed = view->renderedCards();
    ASSERT_FALSE(failed.isEmpty());
    // The error card takes the first place, and the cards built from the old context must be gone
    // with it.
    EXPECT_EQ(failed.first(), "peerDetail.error");
    for (const char* card : {"peerDetail.openLoops", "peerDetail.threads", "peerDetail.loadingLoops"})
        EXPECT_FALSE(failed.contains(card)) << card;

    auto* retry = view->findChild<QAbstractButton*>("peerDetail.retry");
    ASSERT_NE(retry, nullptr);
    retry->click();
    // The state changes within the click, before any event runs; the cards follow once the events
    // are processed.
    EXPECT_TRUE(view->loadingContext());
    EXPECT_FALSE(view->contextFailed());
    QCoreApplication::processEvents();
    const QStringList retried = view->renderedCards();
    EXPECT_EQ(retried.first(), "peerDetail.loadingLoops");
    EXPECT_FALSE(retried.contains("peerDetail.error"));
    // Exactly one request is waiting, so a single click does not send two.
    EXPECT_EQ(net->pending("GET", kContext), 1);
    EXPECT_EQ(net->calls("GET", kMonthly).size(), 1) << "Retry asks for the context only";
}

// The second fact has no durability and counts as transient, so the collapsed card lists 1 row and
// the expanded one 2. The flag belongs to the sheet and not to the context, so replacing the
// context leaves it set.
TEST_F(PeerDetailLoad, TheFactsStayExpandedAcrossAContextReload)
{
    const QJsonObject facts{
        {"data",
         QJsonObject{{"facts", QJsonArray{QJsonObject{{"id", "f1"}, {"fact", "Climbs"}, {"durability", "durable"}},
                                          QJsonObject{{"id", "f2"}, {"fact", "In Lisbon"}}}}}}};
    const auto factRows = [](const PeerDetailView& v) {
        return v.cardsColumn()->findChildren<QWidget*>("peerDetail.fact").size();
    };
    auto view = shown();
    ASSERT_TRUE(net->answer("GET", kContext, 200, facts));
    FakePipeline::settle();
    EXPECT_EQ(factRows(*view), 1);
    auto* toggle = view->findChild<QAbstractButton*>("peerDetail.factsToggle");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(factRows(*view), 2);

    view->loadContext();
    ASSERT_TRUE(net->answer("GET", kContext, 200, facts));
    FakePipeline::settle();
    EXPECT_TRUE(view->showAllFacts());
    EXPECT_EQ(factRows(*view), 2);
}

// Covers both ways a reply can come too late: one sheet is closed but still alive, the other is
// destroyed with its requests open.
TEST_F(PeerDetailLoad, RepliesAfterTheSheetClosedChangeNothing)
{
    auto closed = shown();
    closed->doneButton()->click();
    auto gone = shown();
    gone.reset();
    for (const QString& target : {kContext, kMonthly}) {
        // answer() returns false once no request waits for the target, so the loop ends by itself,
        // however many the two sheets have left open.
        while (net->answer("GET", target, 200, target == kContext ? kFullContext : kMonthlyReply)) {}
    }
    FakePipeline::settle();
    // The closed sheet stays as it was when it closed, still loading, because no reply reaches it
    // any more.
    EXPECT_TRUE(closed->loadingContext());
    EXPECT_TRUE(closed->loadingHistory());
    EXPECT_FALSE(closed->context().has_value());
    // The one close is the Done click; destroying the other sheet without closing it does not run
    // the callback.
    EXPECT_EQ(closes, 1);
}

TEST_F(PeerDetailLoad, DoneEscapeAndTheWindowManagersCloseEachCloseOnce)
{
    const struct {
        const char* name;
        std::function<void(PeerDetailView&)> close;
    } ways[] = {
        {"Done", [](PeerDetailView& v) { v.doneButton()->click(); }},
        {"Escape", [](PeerDetailView& v) { QTest::keyClick(&v, Qt::Key_Escape); }},
        {"window manager", [](PeerDetailView& v) { v.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The counter is shared by all passes, so each starts from 0.
        closes = 0;
        auto view = shown();
        way.close(*view);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(view->isVisible());
        // Any further way in finds it closed.
        view->show();
        for (const auto& again : ways)
            again.close(*view);
        // The sheet is shown again and closed in all three ways, yet the callback does not run a
        // second time: closing is final for the sheet, not just for one showing.
        EXPECT_EQ(closes, 1);
    }
}

// Over the wire: the context request carries the headers every request carries and nothing more, the same set as
// the history request.
class PeerDetailWire : public HookedClientFixture {};

// Compares the names of the headers as the server received them, with the history request as the
// measure.
TEST_F(PeerDetailWire, TheContextRequestAddsNoHeaders)
{
    PeerDetailView view(
        person(QStringLiteral("p-1")), false, [] {}, std::nullopt, true, false, false,
        PeerDetailView::Services{client.get(), clock});
    view.show();
    // Both requests must have arrived before the headers are read, since names() takes the first
    // entry of each list and needs it to exist.
    ASSERT_TRUE(waitUntil([&] {
        return server.hits("GET", "/api/v1/persons/context") == 1
               && server.hits("GET", "/api/v1/relationships/peer_monthly") == 1;
    }));
    // Names are lower-cased because header names ignore case, and sorted because their order does
    // not matter here. Values are left out.
    const auto names = [&](const QByteArray& path) {
        QList<QByteArray> out;
        const auto requests = server.requests("GET", path);
        for (const auto& [name, value] : requests.first().headers)
            out << name.toLower();
        std::sort(out.begin(), out.end());
        return out;
    };
    const QList<QByteArray> context = names("/api/v1/persons/context");
    // Without this check two requests that both lack the sign-in header would compare as equal and
    // pass.
    EXPECT_TRUE(context.contains("authorization"));
    EXPECT_EQ(context, names("/api/v1/relationships/peer_monthly"));
}

} // namespace
} // namespace orvane
