/*
 * Exercises the client's outreach calls from request to visible effect. A test triggers a poll or
 * an action, answers the request on the fake network, lets queued work settle, and then looks at
 * the shown list, the poll timer, the error text, the log and the completions. Polls and actions
 * work on the same list, so many tests are about order: which request went out first, which reply
 * came last, and whether the session changed in between. Time moves only when a test advances the
 * scheduler, which makes the exact limits testable.
 */
#include "session/HookedClientFixture.h"

#include "commerce/OutreachRecord.h"
#include "engine/EngineClient.h"

#include "FakeClock.h"
#include "FakePipeline.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "SuggestionIds.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;

const QString kList = QStringLiteral("/api/v1/commerce/outreach");
const QString kStatus = QStringLiteral("/api/v1/commerce/executor/status");
const QString kSettings = QStringLiteral("/api/v1/commerce/outreach/settings");

// The id goes in as it is, so this fits only ids that need no percent-encoding; the test with
// "a/b?c" spells out its path by hand.
QString closePath(const QString& id)
{
    return kList + u'/' + id + QStringLiteral("/close");
}

// No records give an empty array under "outreach" and not an empty object, because decoding
// requires the key.
QJsonObject listReply(const QList<OutreachRecord>& records)
{
    QJsonArray list;
    for (const OutreachRecord& r : records)
        list.append(r.encode());
    return {{"outreach", list}};
}

// Only the detail varies, since the client's choice of message is tested by status and detail.
QJsonObject detail(const QString& text)
{
    return {{"detail", text}, {"error", "refused"}};
}

// A connected, signed-in client over a fake network, scheduler and clock. The session seam lets a test change the
// session right after one particular read.
class OutreachClientTest : public HookedClientFixture {
protected:
    // One test destroys the client and goes on answering through this object, so answering must
    // not need a living client.
    std::unique_ptr<FakePipeline> net;

    void SetUp() override
    {
        // The base has to run first: the pipeline is built on the client, which must exist by
        // then.
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        // The client counts as connected once its health request is answered. A fatal failure in
        // SetUp keeps the test body from running, so the tests can take a connected and signed-in
        // client for granted.
        client->checkHealth();
        ASSERT_TRUE(net->answer("GET", "/health", 200, QJsonObject{{"status", "ok"}}));
        FakePipeline::settle();
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(client->isAuthenticated());
    }

    qint64 nowMs() const { return clock->now().toMSecsSinceEpoch(); }

    // The defaults give a record that is fresh but very old by creation, so it sorts after records
    // created later. The update time is counted back from the fake clock: 10 gives now minus 10000
    // ms, and a negative age such as -600 gives a stamp ten minutes ahead.
    OutreachRecord outreach(const QString& id, const QString& status, qint64 createdAtMs = 1,
                            double updatedSecondsAgo = 10, const QString& listingUrl = {}) const
    {
        OutreachRecord r;
        r.outreachId = id;
        r.platform = QStringLiteral("craigslist");
        r.query = QStringLiteral("desk ") + id;
        r.status = status;
        r.listingUrl = listingUrl;
        r.createdAtMs = createdAtMs;
        r.updatedAtMs = nowMs() - qint64(updatedSecondsAgo * 1000);
        return r;
    }

    void answerList(const QList<OutreachRecord>& records)
    {
        // A failed ASSERT leaves just this helper; the calling test goes on and reports its own
        // expectations too.
        ASSERT_TRUE(net->answer("GET", kList, 200, listReply(records)));
        FakePipeline::settle();
    }

    // Ids in list order, so one comparison checks both content and sorting.
    QStringList shown() const { return idsOf(client->pendingOutreach()); }

    QStringList outreachLines() const { return log.messages().filter(QStringLiteral("Outreach")); }
};

TEST_F(OutreachClientTest, PollingRunsWhileSomeRecordIsActiveAndFresh)
{
    struct Row {
        const char* name;
        const char* status;
        const char* listingUrl;
        double age; // seconds since the last update; negative: a stamp in the future
        bool polls;
    };
    // A record keeps the poll running while it is searching or contacting, or needs the user and
    // has a listing. It also has to be fresh: an update 1799 s ago still counts, one 1800 s ago
    // does not. A stamp in the future has a negative age and so stays below the limit.
    const Row rows[] = {
        {"searching", "searching", "", 10, true},
        {"contacting", "contacting", "", 10, true},
        {"needs_user with a listing", "needs_user", "https://l/1", 10, true},
        {"needs_user without a listing", "needs_user", "", 10, false},
        {"ranked", "ranked", "", 10, false},
        {"drafted", "drafted", "https://l/1", 10, false},
        {"replied", "replied", "https://l/1", 10, false},
        {"failed", "failed", "", 10, false},
        {"unknown status", "paused_by_server", "", 10, false},
        {"1799 s old", "searching", "", 1799, true},
        {"1800 s old", "searching", "", 1800, false},
        {"stamped in the future", "searching", "", -600, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The ranked record in front never asks for polling. It shows that one active record among
        // others is enough and that the check does not stop at the first.
        client->setPendingOutreach({outreach("done", "ranked"), outreach("r", row.status, 1, row.age, row.listingUrl)});
        client->updateOutreachPolling();
        EXPECT_EQ(client->outreachTimer.isActive(), row.polls);

        // Besides testing the empty list, this leaves the timer stopped, so the next row cannot
        // inherit a running poll.
        client->setPendingOutreach({});
        client->updateOutreachPolling();
        EXPECT_FALSE(client->outreachTimer.isActive()) << "an empty list stops the poll";
    }
}

TEST_F(OutreachClientTest, AMergedSearchStartsThePollWhichTicksEveryFourSecondsOneRequestAtATime)
{
    // Merging a single record raises the edit count and starts the poll without a separate call to
    // update it.
    client->applyOutreachRecord(outreach("s", "searching", nowMs(), 0));
    EXPECT_EQ(shown(), QStringList{"s"});
    EXPECT_EQ(client->outreachEdits, 1);
    ASSERT_TRUE(client->outreachTimer.isActive());

    scheduler->advance(3999ms);
    EXPECT_TRUE(net->calls("GET", kList).isEmpty()) << "no tick before 4 s";
    scheduler->advance(1ms);
    EXPECT_EQ(net->pending("GET", kList), 1);
    // Counted from the merge this reaches 12 s, so the ticks at 8 s and 12 s fall into it. Both
    // find the first request unanswered and send nothing, which keeps the number of calls at one.
    scheduler->advance(8s);
    EXPECT_EQ(net->calls("GET", kList).size(), 1) << "ticks while the list request is out send nothing";

    // The record is still searching, so the timer goes on; clearing the in-flight flag is what
    // lets the next tick send again.
    answerList({outreach("s", "searching", nowMs(), 0)});
    EXPECT_FALSE(client->outreachPollInFlight);
    scheduler->advance(4s);
    EXPECT_EQ(net->pending("GET", kList), 1);

    // A ranked record is not active. The 12 s below would hold three more ticks, yet the total
    // stays at the two requests already sent.
    answerList({outreach("s", "ranked", nowMs(), 0)});
    EXPECT_FALSE(client->outreachTimer.isActive()) << "nothing active: the poll stops by itself";
    scheduler->advance(12s);
    EXPECT_EQ(net->calls("GET", kList).size(), 2);
}

TEST_F(OutreachClientTest, RequestsGoOutWithTheirMethodPathBodyTimeoutAndResend)
{
    // An id holding "/" and "?" stays one path segment.
    const OutreachRecord odd = outreach("a/b?c", "ranked");
    const QString oddPath = kList + QStringLiteral("/a%2Fb%3Fc");
    struct Row {
        const char* name;
        std::function<void()> act;
        QByteArray method;
        QString target;
        std::optional<QJsonObject> body;
        bool retryOnTimeout;
    };
    // Start and contact are not sent again after a timeout. Stop and dismiss are, although they
    // are POST requests too, so the method alone does not decide this flag.
    const QList<Row> rows = {
        {"start", [&] { client->startOutreach("standing desk", "facebook", 150); }, "POST", kList,
         QJsonObject{{"query", "standing desk"}, {"platform", "facebook"}, {"price_cap", 150}}, false},
        {"contact", [&] { client->contactOutreachListing(odd, "https://sfbay.craigslist.org/x/1.html"); }, "POST",
         oddPath + "/contact", QJsonObject{{"listing_url", "https://sfbay.craigslist.org/x/1.html"}}, false},
        {"stop", [&] { client->stopOutreach(odd); }, "POST", oddPath + "/stop", std::nullopt, true},
        {"dismiss", [&] { client->dismissOutreach(odd); }, "POST", oddPath + "/close", std::nullopt, true},
        {"load settings", [&] { client->loadOutreachSettings({}); }, "GET", kSettings, std::nullopt, true},
        {"save area", [&] { client->saveOutreachRegion("sfbay", {}); }, "PUT", kSettings,
         QJsonObject{{"craigslist_region", "sfbay"}}, true},
        {"list", [&] { client->fetchOutreach(); }, "GET", kList, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Exactly one more call right after the action shows that it sends at once and only once;
        // the last call is then this row's request.
        const qsizetype before = net->calls().size();
        row.act();
        ASSERT_EQ(net->calls().size(), before + 1);
        const FakePipeline::Call call = net->calls().last();
        EXPECT_EQ(call.method, row.method);
        EXPECT_EQ(call.target, row.target);
        EXPECT_EQ(call.body, row.body);
        EXPECT_EQ(call.timeout, RequestTimeout::s10);
        EXPECT_EQ(call.retryOnTimeout, row.retryOnTimeout);
    }

    // The refresh asks for the status and, without waiting for it, for the list (once the last one is answered).
    answerList({});
    client->refreshOutreach();
    ASSERT_EQ(net->calls("GET", kStatus).size(), 1);
    const FakePipeline::Call status = net->calls("GET", kStatus).first();
    EXPECT_EQ(status.body, std::nullopt);
    EXPECT_EQ(status.timeout, RequestTimeout::s10);
    EXPECT_TRUE(status.retryOnTimeout);
    EXPECT_EQ(net->pending("GET", kList), 1);
}

TEST_F(OutreachClientTest, PriceCapIsSentOnlyWithinOneToAMillion)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both limits belong to the range. Comparisons with NaN are false, so a check that looks for
    // "below 1 or above a million" would let it through; the cap has to be shown to lie inside the
    // range.
    const std::pair<std::optional<double>, std::optional<double>> rows[] = {
        {1.0, 1.0},
        {1'000'000.0, 1'000'000.0},
        {0.99, std::nullopt},
        {1'000'000.01, std::nullopt},
        {std::nullopt, std::nullopt},
        {nan, std::nullopt},
    };
    for (const auto& [cap, sent] : rows) {
        SCOPED_TRACE(cap ? std::to_string(*cap) : "no cap");
        client->startOutreach("desk", "craigslist", cap);
        const FakePipeline::Call call = net->calls().last();
        ASSERT_EQ(call.target, kList) << "the search starts anyway";
        ASSERT_TRUE(call.body.has_value());
        EXPECT_EQ(call.body->value("query"), "desk");
        EXPECT_EQ(call.body->value("platform"), "craigslist");
        // An unusable cap leaves the key out altogether and is not sent as null.
        if (sent)
            EXPECT_EQ(call.body->value("price_cap"), QJsonValue(*sent));
        else
            EXPECT_FALSE(call.body->contains("price_cap"));
    }
}

TEST_F(OutreachClientTest, AListReplyForAPollSentBeforeALocalMergeIsDiscarded)
{
    // The poll goes out first and is answered last, with a merged search in between. Its reply
    // does not know the new record, so applying it would make the search vanish from the list.
    client->fetchOutreach();
    client->startOutreach("desk", "craigslist", std::nullopt);
    ASSERT_TRUE(net->answer("POST", kList, 200, outreach("new", "searching", nowMs(), 0).encode()));
    FakePipeline::settle();
    EXPECT_EQ(shown(), QStringList{"new"});

    answerList({outreach("old", "ranked")});
    EXPECT_EQ(shown(), QStringList{"new"}) << "the reply predates the merge";
    // A discarded reply must still clear the flag, or no later tick could send a request. The
    // timer runs on because the merged record is searching.
    EXPECT_FALSE(client->outreachPollInFlight);
    EXPECT_TRUE(client->outreachTimer.isActive());

    // The next poll, sent after the merge, is applied.
    client->fetchOutreach();
    // This reply is newer than the merge and replaces the list as a whole; "new" comes first
    // because it was created later.
    answerList({outreach("new", "ranked", nowMs(), 0), outreach("old", "ranked")});
    EXPECT_EQ(shown(), (QStringList{"new", "old"}));
}

TEST_F(OutreachClientTest, AnOlderPollsReplyAfterANewerOneChangesNothing)
{
    // No record is merged here, unlike in the test before, so the order of the two polls alone has
    // to decide which reply counts.
    client->fetchOutreach();
    // Only one list request is ever out; clearing the flag by hand lets a second one overlap the first.
    client->outreachPollInFlight = false;
    client->fetchOutreach();
    ASSERT_EQ(net->pending("GET", kList), 2);

    // The newer request is answered first. That leaves the older one as the only request waiting,
    // and the next answer goes to it.
    ASSERT_TRUE(net->answerNewest("GET", kList, 200, listReply({outreach("b", "ranked")})));
    FakePipeline::settle();
    EXPECT_EQ(shown(), QStringList{"b"});
    answerList({outreach("a", "ranked")});
    EXPECT_EQ(shown(), QStringList{"b"});
}

TEST_F(OutreachClientTest, AListReplySentUnderAnotherSessionIsDroppedWithoutATrace)
{
    client->setPendingOutreach({outreach("a", "ranked")});
    client->fetchOutreach();
    switchSession();
    // The record is active and its id is new, so applying the reply would change the list and
    // start the timer; both are checked below.
    answerList({outreach("b", "searching", 2, 0)});
    EXPECT_EQ(shown(), QStringList{"a"});
    EXPECT_TRUE(client->outreachPollInFlight) << "left for the session reset";
    EXPECT_FALSE(client->outreachTimer.isActive());
    EXPECT_TRUE(outreachLines().isEmpty());

    // Taking over the new session clears what the dropped reply left behind: the in-flight flag
    // and the old session's records.
    client->loadAuthState();
    EXPECT_FALSE(client->outreachPollInFlight);
    EXPECT_TRUE(client->pendingOutreach().isEmpty());
}

TEST_F(OutreachClientTest, AnActionReplyWhoseSessionChangesBeforeItsHopEndsOnceWithTheChangeAndNothingElse)
{
    // One success and one failure: neither the record nor the message for 429 may reach the new
    // session.
    const std::pair<int, QJsonObject> replies[] = {
        {200, outreach("new", "searching", nowMs(), 0).encode()},
        {429, QJsonObject{}},
    };
    for (const auto& [status, body] : replies) {
        SCOPED_TRACE(status);
        // A list instead of a single value, so that a completion called twice would be noticed.
        std::vector<RequestOutcome<OutreachRecord>> completions;
        client->startOutreach("desk", "craigslist", std::nullopt, [&](const auto& o) { completions.push_back(o); });
        // The read on delivery still sees the session of the request; the one in the queued hop does not.
        afterNextRead = [this] { switchSession(); };
        ASSERT_TRUE(net->answer("POST", kList, status, body));
        FakePipeline::settle();
        // An empty hook shows that it was used. Without that the session would not have changed
        // during delivery, and the checks below would prove nothing.
        EXPECT_FALSE(afterNextRead);
        ASSERT_EQ(completions.size(), 1u);
        ASSERT_FALSE(completions[0].has_value()) << "never the old session's record";
        EXPECT_TRUE(isSessionChanged(completions[0].error()));
        EXPECT_TRUE(client->pendingOutreach().isEmpty());
        EXPECT_EQ(client->outreachEdits, 0);
        EXPECT_EQ(client->outreachActionError(), std::nullopt);
        EXPECT_TRUE(outreachLines().isEmpty());
    }

    // The settings: the load ends in nothing, the save in the change, neither logged.
    std::vector<std::optional<OutreachSettings>> loads;
    std::vector<RequestOutcome<OutreachSettings>> saves;
    client->loadOutreachSettings([&](std::optional<OutreachSettings> s) { loads.push_back(s); });
    afterNextRead = [this] { switchSession(); };
    ASSERT_TRUE(net->answer("GET", kSettings, 200, QJsonObject{{"craigslist_region", "sfbay"}}));
    FakePipeline::settle();
    // The first hook has already switched the session, so the save goes out under the new one, and
    // the second hook switches it again before the reply is handled.
    client->saveOutreachRegion("sfbay", [&](RequestOutcome<OutreachSettings> o) { saves.push_back(o); });
    afterNextRead = [this] { switchSession(); };
    ASSERT_TRUE(net->answer("PUT", kSettings, 422, detail("Unknown Craigslist area: sfbay")));
    FakePipeline::settle();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_FALSE(loads[0].has_value());
    ASSERT_EQ(saves.size(), 1u);
    ASSERT_FALSE(saves[0].has_value());
    EXPECT_TRUE(isSessionChanged(saves[0].error()));
    EXPECT_TRUE(outreachLines().isEmpty());
}

TEST_F(OutreachClientTest, RepliesArrivingAfterTheClientIsGoneAreDropped)
{
    bool completed = false;
    const OutreachRecord a = outreach("a", "ranked");
    client->setPendingOutreach({a});
    client->fetchOutreach();
    client->startOutreach("desk", "craigslist", std::nullopt, [&](const auto&) { completed = true; });
    client->dismissOutreach(a);
    // Three requests are still out: the list, the start and the close. Their handlers must notice
    // that the client is gone before they touch any of its state.
    client.reset();

    answerList({outreach("b", "searching", 2, 0)});
    // With a living client the 429 would end in a completion and a log line; the last two checks
    // look for exactly these.
    ASSERT_TRUE(net->answer("POST", kList, 429));
    ASSERT_TRUE(net->answer("POST", closePath("a"), 500));
    FakePipeline::settle();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(outreachLines().isEmpty());
}

TEST_F(OutreachClientTest, ADismissedRecordLeavesAtOnceAndAnEarlierPollCannotBringItBack)
{
    // "a" and "b" have the same creation time, so their order comes from the ids.
    client->setPendingOutreach(
        {outreach("c", "ranked", 300), outreach("a", "ranked", 200), outreach("b", "ranked", 200)});
    client->setOutreachActionError(QStringLiteral("earlier failure"));
    client->fetchOutreach(); // poll 1, sent before the close is acknowledged

    client->dismissOutreach(outreach("a", "ranked", 200));
    EXPECT_EQ(shown(), (QStringList{"c", "b"}));
    EXPECT_EQ(client->outreachActionError(), std::nullopt) << "a new action clears the old message";

    ASSERT_TRUE(net->answer("POST", closePath("a"), 200, QJsonObject{{"closed", true}}));
    FakePipeline::settle();
    // The entry holds the number of the latest poll sent when the close was acknowledged, here 1.
    // The fallback of -1 would show that no acknowledgement was recorded.
    EXPECT_EQ(client->outreachActions().acknowledgedAt.value("a", -1), 1);

    // The reply to poll 1 still lists "a", as it was asked for before the close was acknowledged.
    // The record is held back while the rest of the reply is shown.
    answerList({outreach("c", "ranked", 300), outreach("a", "ranked", 200), outreach("b", "ranked", 200)});
    EXPECT_EQ(shown(), (QStringList{"c", "b"}));
    EXPECT_EQ(client->outreachActionError(), std::nullopt);
}

TEST_F(OutreachClientTest, AFailedCloseRestoresTheRecordInOrderAndShowsTheErrorForFourSeconds)
{
    // "a" is the only active record: taking it away stops the poll, putting it back starts it again.
    const OutreachRecord a = outreach("a", "searching", 200, 0);
    // "a" and "b" share the time 200 and have neighbours on both sides, so a record put back at
    // the front or the end would show.
    client->setPendingOutreach(
        {outreach("c", "ranked", 300), a, outreach("b", "ranked", 200), outreach("z", "ranked", 100)});
    client->dismissOutreach(a);
    EXPECT_EQ(shown(), (QStringList{"c", "b", "z"}));
    EXPECT_FALSE(client->outreachTimer.isActive());

    ASSERT_TRUE(net->answer("POST", closePath("a"), 500, detail("boom")));
    FakePipeline::settle();
    EXPECT_EQ(shown(), (QStringList{"c", "a", "b", "z"})) << "newest first, equal times by id";
    EXPECT_TRUE(client->outreachTimer.isActive());
    // Putting a record back is not counted as an edit, in contrast to merging the reply of an
    // action.
    EXPECT_EQ(client->outreachEdits, 0);
    EXPECT_EQ(client->outreachActionError(), QStringLiteral("Couldn't dismiss that — try again."));

    // The message stays up to 3999 ms and is gone at 4000 ms after it was set.
    scheduler->advance(3999ms);
    EXPECT_TRUE(client->outreachActionError().has_value());
    scheduler->advance(1ms);
    EXPECT_EQ(client->outreachActionError(), std::nullopt);
}

TEST_F(OutreachClientTest, ACloseFailingWithASessionErrorKeepsTheRecordHidden)
{
    client->setPendingOutreach({outreach("a", "ranked", 200), outreach("b", "ranked", 100)});
    client->dismissOutreach(outreach("a", "ranked", 200));
    // The reply below is a plain 200; the changed session alone turns it into a failure.
    switchSession();
    ASSERT_TRUE(net->answer("POST", closePath("a"), 200));
    FakePipeline::settle();
    EXPECT_EQ(shown(), QStringList{"b"});
    // The dismissal stays in flight: it is neither acknowledged nor undone, which is what keeps
    // the record hidden. Restoring it would put a record of the old session back on screen.
    EXPECT_TRUE(client->outreachActions().inFlight.contains("a"));
    EXPECT_EQ(client->outreachActionError(), std::nullopt);
}

TEST_F(OutreachClientTest, ASecondErrorWithinFourSecondsReplacesTheFirstWhoseClearingThenDoesNothing)
{
    const OutreachRecord a = outreach("a", "ranked");
    client->setPendingOutreach({a});
    // Both actions go out before either fails, because a new action would itself clear the message
    // under test.
    client->startOutreach("desk", "craigslist", std::nullopt);
    client->dismissOutreach(a);

    ASSERT_TRUE(net->answer("POST", closePath("a"), 500));
    FakePipeline::settle();
    EXPECT_EQ(client->outreachActionError(), EngineClient::kDismissFailed);

    // The first message is set at 0 s and due to be cleared at 4 s. The second comes at 2 s, so
    // its own clearing is due at 6 s.
    scheduler->advance(2s);
    ASSERT_TRUE(net->answer("POST", kList, 429));
    FakePipeline::settle();
    const QString second = QStringLiteral("One search at a time — try again in a few seconds.");
    EXPECT_EQ(client->outreachActionError(), second);

    scheduler->advance(2s);
    EXPECT_EQ(client->outreachActionError(), second) << "the first clearing finds another text";
    // This reaches 5.999 s, one millisecond before the second message is due to go.
    scheduler->advance(1999ms);
    EXPECT_EQ(client->outreachActionError(), second);
    scheduler->advance(1ms);
    EXPECT_EQ(client->outreachActionError(), std::nullopt);
}

TEST_F(OutreachClientTest, RetryContactsThePickedListingOrSearchesAgainAndDismissesOnlyAfterTheStart)
{
    // A record that needs the user and has a listing is retried by contacting that listing again;
    // no new search is started.
    client->retryOutreach(outreach("picked", "needs_user", 1, 10, "https://l/7"));
    ASSERT_EQ(net->calls().last().target, kList + "/picked/contact");
    EXPECT_EQ(net->calls().last().body, (QJsonObject{{"listing_url", "https://l/7"}}));

    // This record has no listing, so a retry repeats the search with its query, platform and price
    // cap. The platform differs from the helper's default to show that it is taken from the
    // record.
    OutreachRecord old = outreach("old", "failed", 5);
    old.platform = QStringLiteral("facebook");
    old.priceCap = 80;
    client->setPendingOutreach({old});
    client->retryOutreach(old);
    EXPECT_EQ(net->calls().last().target, kList);
    EXPECT_EQ(net->calls().last().body,
              (QJsonObject{{"query", "desk old"}, {"platform", "facebook"}, {"price_cap", 80}}));
    ASSERT_TRUE(net->answer("POST", kList, 429));
    FakePipeline::settle();
    EXPECT_TRUE(net->calls("POST", closePath("old")).isEmpty()) << "a failed start keeps the old record";
    EXPECT_EQ(shown(), QStringList{"old"});

    client->retryOutreach(old);
    // The close of the old record goes out only once the new search has been accepted. The old one
    // leaves the list at once, while its close is still unanswered.
    ASSERT_TRUE(net->answer("POST", kList, 200, outreach("fresh", "searching", nowMs(), 0).encode()));
    FakePipeline::settle();
    EXPECT_EQ(net->pending("POST", closePath("old")), 1);
    EXPECT_EQ(shown(), QStringList{"fresh"});
}

TEST_F(OutreachClientTest, ActionFailuresAreLoggedAndShownInTheUsersWords)
{
    // Texts are compared character by character: this one has a curly apostrophe, the message for
    // a failed dismissal a straight one.
    const QString general = QStringLiteral("Couldn’t reach the shopping agent — try again.");
    const QString agentOff = QStringLiteral("The shopping agent is off.");
    const QString unusable = QStringLiteral("That ask is too long or empty for a search.");
    struct Row {
        const char* name;
        int status;
        QJsonObject body;
        std::optional<QString> shown;
        std::function<void()> beforeReply = {};
    };
    // The detail matters only together with 422: "outreach_searching" under 404 or 500 gives the
    // general text. Details are not matched loosely either, as "query too long" falls back to the
    // general text while "Validation error" has a message of its own.
    const QList<Row> rows = {
        {"429", 429, {}, QStringLiteral("One search at a time — try again in a few seconds.")},
        {"agent off", 422, detail("contact_seller_disabled"), agentOff},
        {"site policy", 422, detail("site_policy_craigslist"), agentOff},
        {"marketplace off", 422, detail("marketplace_disabled"), QStringLiteral("Facebook Marketplace is off.")},
        {"still searching", 422, detail("outreach_searching"),
         QStringLiteral("Still searching — wait for the listings.")},
        {"empty query", 422, detail("query is empty"), unusable},
        {"validation", 422, detail("Validation error"), unusable},
        {"another validation text", 422, detail("query too long"), general},
        {"not found", 404, detail("outreach_searching"), general},
        {"server error", 500, detail("outreach_searching"), general},
        {"undecodable reply", 200, QJsonObject{{"outreach_id", "x"}}, general},
        // The user changed account: nothing failed, nothing is said or logged.
        {"session changed under the call", 200, outreach("n", "searching").encode(), std::nullopt,
         [this] { switchSession(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so the comparison below sees the lines of this row alone.
        log.clear();
        std::optional<RequestOutcome<OutreachRecord>> result;
        client->startOutreach("desk", "craigslist", std::nullopt, [&](const auto& outcome) { result = outcome; });
        // Runs after the request is out and before its reply, so the request still belongs to the
        // old session.
        if (row.beforeReply)
            row.beforeReply();
        ASSERT_TRUE(net->answer("POST", kList, row.status, row.body));
        FakePipeline::settle();
        // The error text is not reset between the rows. The last row expects none although the row
        // before it left one, so starting a search must have cleared it.
        EXPECT_EQ(client->outreachActionError(), row.shown);
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value()) << "the caller gets the failure too";
        EXPECT_EQ(outreachLines(),
                  row.shown ? QStringList{"Outreach start error: " + description(result->error())} : QStringList{});
    }
    EXPECT_TRUE(client->pendingOutreach().isEmpty()) << "a failed action changes no record";

    log.clear();
    const OutreachRecord r = outreach("r", "ranked");
    client->contactOutreachListing(r, "https://l/1");
    client->stopOutreach(r);
    ASSERT_TRUE(net->answer("POST", kList + "/r/contact", 422, detail("outreach_searching")));
    // The request fails without any HTTP status, which is reported as the engine being offline.
    ASSERT_TRUE(net->fail("POST", kList + "/r/stop"));
    FakePipeline::settle();
    EXPECT_EQ(outreachLines(),
              (QStringList{"Outreach contact error: "
                               + EngineAPIError::validationError("outreach_searching", {}).description(),
                           "Outreach stop error: " + EngineAPIError::engineOffline().description()}));
    // The contact failure sets the text about still searching first; the stop failure comes second
    // and replaces it with the general one.
    EXPECT_EQ(client->outreachActionError(), general);
}

TEST_F(OutreachClientTest, ActionRepliesAreMergedInPlaceOrInOrder)
{
    client->setPendingOutreach({outreach("b", "ranked", 200), outreach("z", "ranked", 100)});
    // Three actions on different records are out at the same time, so each reply has to find its
    // own record by id.
    client->contactOutreachListing(outreach("z", "ranked", 100), "https://l/1");
    client->startOutreach("desk", "craigslist", std::nullopt);
    client->stopOutreach(outreach("b", "ranked", 200));

    OutreachRecord contacted = outreach("z", "contacting", 100, 0, "https://l/1");
    ASSERT_TRUE(net->answer("POST", kList + "/z/contact", 200, contacted.encode()));
    ASSERT_TRUE(net->answer("POST", kList, 200, outreach("a", "searching", 200, 0).encode()));
    ASSERT_TRUE(net->answer("POST", kList + "/b/stop", 200, outreach("b", "drafted", 200).encode()));
    FakePipeline::settle();
    // "z" and "b" keep their places and are replaced. "a" is new: it shares the creation time 200
    // with "b" and goes before it by id.
    EXPECT_EQ(shown(), (QStringList{"a", "b", "z"}));
    EXPECT_EQ(client->pendingOutreach().last(), contacted);
    EXPECT_EQ(client->pendingOutreach()[1].status, "drafted");
    // Three merged replies make three edits, whether a record was replaced or added.
    EXPECT_EQ(client->outreachEdits, 3);
}

TEST_F(OutreachClientTest, RefreshSetsTheFlagsFromTheStatusAndKeepsThemOnFailure)
{
    struct Row {
        const char* name;
        int status;
        QJsonObject body;
        bool contactSeller;
        bool marketplace;
    };
    // The rows build on each other: the first switches both flags on, so that the two failures
    // have something to keep. Changing the order would make those rows meaningless.
    const Row rows[] = {
        {"both on", 200, {{"enabled", true}, {"contact_seller", true}, {"marketplace", true}}, true, true},
        {"a failure keeps them", 500, detail("down"), true, true},
        {"an undecodable reply keeps them", 200, {{"contact_seller", false}}, true, true},
        {"absent counts as off", 200, {{"enabled", true}}, false, false},
        {"one of them",
         200,
         {{"enabled", true}, {"contact_seller", true}, {"marketplace", QJsonValue::Null}},
         true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        client->refreshOutreach();
        ASSERT_TRUE(net->answer("GET", kStatus, row.status, row.body));
        // The refresh has also asked for the list. Left unanswered, that request would keep the
        // next row's refresh from sending another one.
        answerList({});
        EXPECT_EQ(client->contactSellerAvailable(), row.contactSeller);
        EXPECT_EQ(client->marketplaceAvailable(), row.marketplace);
    }
    EXPECT_TRUE(outreachLines().isEmpty());

    signOut();
    client->loadAuthState();
    // Counted after the sign-out has been taken over, so that only the two calls below are
    // measured.
    const qsizetype sent = net->calls().size();
    client->refreshOutreach();
    client->fetchOutreach();
    EXPECT_EQ(net->calls().size(), sent) << "nothing is asked for while signed out";
}

TEST_F(OutreachClientTest, AListReplyWithABrokenRecordLeavesTheShownListUnchanged)
{
    // The two broken records fail at different depths: one lacks a member of its own, the other a
    // member of a listing inside it.
    QJsonObject noBlocker = outreach("x", "ranked").encode();
    noBlocker.remove("blocker");
    OutreachRecord withListing = outreach("y", "ranked");
    withListing.listings = {{"https://l/1", "Desk", 40.0, "Oakland", "2h ago", "Fits"}};
    QJsonObject noWhy = withListing.encode();
    // toArray() and toObject() return copies, so the changed listing has to be written back into
    // the array and the array into the record; otherwise the reply would still be good.
    QJsonArray listings = noWhy["listings"].toArray();
    QJsonObject listing = listings[0].toObject();
    listing.remove("why");
    listings[0] = listing;
    noWhy["listings"] = listings;

    // The shown record is active and fresh, which is why the poll is expected to run on after a
    // failed reply.
    client->setPendingOutreach({outreach("a", "searching", 1, 0)});
    for (const QJsonObject& broken : {noBlocker, noWhy}) {
        // The second round depends on the first having cleared the in-flight flag; otherwise no
        // request would go out and the answer below would fail.
        client->fetchOutreach();
        // A good record comes before the broken one and must not be shown either: a list reply is
        // taken as a whole or not at all.
        ASSERT_TRUE(net->answer("GET", kList, 200,
                                QJsonObject{{"outreach", QJsonArray{outreach("ok", "ranked").encode(), broken}}}));
        FakePipeline::settle();
        EXPECT_EQ(shown(), QStringList{"a"});
        EXPECT_FALSE(client->outreachPollInFlight);
        EXPECT_TRUE(client->outreachTimer.isActive())
            << "the poll keeps trying while the last list has an active record";
    }
}

TEST_F(OutreachClientTest, SettingsAreLoadedOrNothingAndASavedAreaPassesItsFailureOn)
{
    // The outer optional tells whether the callback ran, the inner one whether it brought
    // settings. It is reset before the second load so that the first result cannot stand in for
    // it.
    std::optional<std::optional<OutreachSettings>> loaded;
    client->loadOutreachSettings([&](std::optional<OutreachSettings> s) { loaded = s; });
    ASSERT_TRUE(
        net->answer("GET", kSettings, 200, QJsonObject{{"craigslist_region", ""}, {"inferred_region", "sfbay"}}));
    FakePipeline::settle();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(**loaded, (OutreachSettings{"", "sfbay"}));

    loaded.reset();
    client->loadOutreachSettings([&](std::optional<OutreachSettings> s) { loaded = s; });
    ASSERT_TRUE(net->answer("GET", kSettings, 500));
    FakePipeline::settle();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
    // A failed load is silent and ends in no settings, whereas the failed save below is logged and
    // hands its error to the caller.
    EXPECT_TRUE(outreachLines().isEmpty());

    std::optional<RequestOutcome<OutreachSettings>> saved;
    client->saveOutreachRegion("atlantis", [&](RequestOutcome<OutreachSettings> o) { saved = o; });
    ASSERT_TRUE(net->answer("PUT", kSettings, 422, detail("Unknown Craigslist area: atlantis")));
    FakePipeline::settle();
    ASSERT_TRUE(saved.has_value() && !saved->has_value());
    // Built from the same detail as the reply, so the expected log line contains the error's own
    // description and not a fixed text.
    const EngineAPIError refused = EngineAPIError::validationError("Unknown Craigslist area: atlantis", {});
    EXPECT_EQ(std::get<EngineAPIError>(saved->error()).kind, EngineAPIError::Kind::validationError);
    EXPECT_EQ(outreachLines(), QStringList{"Outreach region save error: " + refused.description()});
}

} // namespace
} // namespace orvane
