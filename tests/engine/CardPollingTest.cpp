/*
 * Runs an EngineClient against a fake HTTP server, with a scheduler and clock moved by hand, to
 * fix when cards are polled and what a reply may change. A poll goes out only with a signed-in
 * session and a healthy server; its reply is then checked against the session and, for ask cards,
 * against newer replies before it replaces the pending list and updates the stored ids. Muting,
 * jots and very long replies are covered as well. Most tests connect first, install handlers next
 * and then trigger the call, because a handler has to be in place before its request arrives.
 */
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/RestockNotificationHandler.h"

#include "CapturingLog.h"
#include "CardClientFixture.h"
#include "FakeUserNotificationCenter.h"
#include "QtPrinters.h"
#include "SuggestionIds.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// Adds card replies and poll counts to the shared client fixture. Counts are in the order rack,
// ask, restock throughout.
class CardPollingTest : public CardClientFixture {
protected:
    // The replies are made here, once: the server runs its handlers on the test's own thread and reads the next
    // request only after one returns, so a reply of thousands of cards made there holds every request behind it.
    void serveCards(const QList<RackCard>& rack, const QList<AskCard>& asks, const QList<RestockCard>& restock)
    {
        server.setHandler("POST", kRackPoll, [reply = pollReply(rack)](const auto&) { return reply; });
        server.setHandler("POST", kAskPoll, [reply = pollReply(asks)](const auto&) { return reply; });
        server.setHandler("POST", kRestockPoll, [reply = pollReply(restock)](const auto&) { return reply; });
    }

    // Waits for exact counts rather than minimums, so one poll too many makes the wait run out and
    // return false. It sees requests reaching the server, not replies being applied, so tests that
    // read the lists wait for those separately.
    bool pollsReach(int rack, int ask, int restock, std::chrono::milliseconds within = 5s)
    {
        return waitUntil(
            [&] {
                return server.hits("POST", kRackPoll) == rack && server.hits("POST", kAskPoll) == ask
                       && server.hits("POST", kRestockPoll) == restock;
            },
            within);
    }

    // For moments when no further poll is expected: it fences first and then compares once, where
    // pollsReach would return as soon as the counts matched.
    void expectPolls(int rack, int ask, int restock)
    {
        fence();
        EXPECT_EQ(server.hits("POST", kRackPoll), rack);
        EXPECT_EQ(server.hits("POST", kAskPoll), ask);
        EXPECT_EQ(server.hits("POST", kRestockPoll), restock);
    }

    // An absent key gives nullopt, which keeps "nothing recorded yet" apart from an empty list.
    std::optional<QStringList> storedIDs(const QString& key) const { return home.defaults()->stringListValue(key); }
};

TEST_F(CardPollingTest, TheFirstHealthyReplyStartsEarlyThenTwentySecondsNinetyAndNineHundred)
{
    // Session, health reply and card handlers all have to be ready before the client exists, since
    // it starts checking health and polling by itself.
    signIn();
    answerHealthy();
    serveCards({rackCard("r1")}, {askCard("a1")}, {restockCard("s1", "soap")});
    client = std::make_unique<EngineClient>(server.baseURL(), true, false, environment());

    // The first connected health check comes before the 20-second start and polls at once.
    ASSERT_TRUE(pollsReach(1, 1, 1));
    for (const auto& body : server.requests("POST", kRestockPoll))
        EXPECT_EQ(body.body, "{}");
    // The start poll is due at 20 s. At 19 s the counts still stand at the one early poll, and the
    // next second brings the second full poll.
    scheduler->advance(19s);
    expectPolls(1, 1, 1);
    scheduler->advance(1s);
    ASSERT_TRUE(pollsReach(2, 2, 2));

    scheduler->advance(69s); // 89 s
    expectPolls(2, 2, 2);
    scheduler->advance(1s); // 90 s: rack and ask only
    ASSERT_TRUE(pollsReach(3, 3, 2));
    // Rack and ask polls fall on multiples of 90 s. From 180 s to 810 s that is eight more, taking
    // 3 to 11, while restock stays at 2.
    scheduler->advance(809s); // 899 s: eight more rack and ask polls
    ASSERT_TRUE(pollsReach(11, 11, 2));
    // 900 s is both the tenth multiple of 90 s and the full poll's interval, so rack and ask gain
    // two each (11 to 13) and restock gains one.
    scheduler->advance(1s); // 900 s: the full poll and the tenth rack and ask poll
    ASSERT_TRUE(pollsReach(13, 13, 3));
    // The same card came back in reply after reply, yet it is listed once, because a reply
    // replaces the list instead of adding to it.
    EXPECT_EQ(idsOf(client->pendingRackCards()), QStringList{"r1"});
    EXPECT_TRUE(client->restockTimer.isActive());
    EXPECT_TRUE(client->cardTimer.isActive());
}

TEST_F(CardPollingTest, WithTheGateClosedNothingIsSentAndAFullPollCompletesAtOnce)
{
    // Each row closes the gate with one condition alone: the first has a healthy server but no
    // session, the second a session but a server that is not ready.
    const struct {
        const char* name;
        bool signedIn;
        QJsonObject health;
    } rows[] = {
        {"signed out", false, {{"status", "ok"}}},
        {"server not ready", true, {{"status", "starting"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.signedIn)
            signIn();
        else if (loadSessionSnapshot())
            signOut();
        server.setHandler("GET", "/health", [health = row.health](const auto&) { return Reply::json(200, health); });
        serveCards({rackCard("r1")}, {askCard("a1")}, {restockCard("s1", "soap")});
        // The server and its hit counts are shared by both rows, so the comparison is with the
        // count taken before this row's client exists.
        const int before = cardPolls();
        client = std::make_unique<EngineClient>(server.baseURL(), true, false, environment());
        // Waits for a finished health check; otherwise the absence of polls could just mean that
        // the client had not yet heard from the server.
        ASSERT_TRUE(waitUntil([&] { return client->lastHealthCheckTime().has_value(); }));
        // Being connected depends on the health reply and not on the session, so the signed-out
        // client does count as connected.
        EXPECT_EQ(client->isConnected(), row.signedIn ? false : true);
        // Goes past the 20 s start, the 90 s interval and the 900 s interval, so every timed poll
        // has had its chance.
        scheduler->advance(901s);

        int completions = 0;
        // The completion has to run inside the call itself. A caller waiting for the poll to end
        // would otherwise hang when nothing is sent.
        client->pollCards([&completions] { ++completions; });
        EXPECT_EQ(completions, 1) << "before anything else runs";
        client->pollRackCards();
        client->pollAskCards();
        fence();
        EXPECT_EQ(cardPolls(), before);
        EXPECT_TRUE(client->pendingRackCards().isEmpty());
        // The ask poll is not even numbered when the gate is closed, so the sequence used to order
        // ask replies is left untouched.
        EXPECT_EQ(client->askActions().pollsStarted, 0);
        // Ends this client before the next row changes the session and the handlers under it.
        client.reset();
    }
}

// The application's environment wires card polling itself: categories at start, the polls after the first healthy
// reply.
TEST_F(CardPollingTest, TheLiveEnvironmentRegistersTheCategoriesAndPollsAfterTheFirstHealthyReply)
{
    // Installed before the client is built, because the constructor already registers with the
    // centre.
    FakeUserNotificationCenter::Installed installed;
    signIn();
    answerHealthy();
    serveCards({rackCard("r1")}, {askCard("a1")}, {restockCard("s1", "soap")});
    EngineClientEnvironment env = EngineClientEnvironment::live();
    // Only the scheduler and clock are swapped for the fixture's; everything else stays as the
    // application wires it.
    env.scheduler = scheduler;
    env.clock = clock;
    EngineClient live(server.baseURL(), true, false, env);

    // Checked straight after construction, with no waiting in between, so registration must have
    // happened in the constructor.
    ASSERT_EQ(installed.fake->categorySets().size(), 1);
    EXPECT_EQ(installed.fake->categorySets().first(), EngineClient::notificationCategories());
    EXPECT_EQ(installed.fake->delegate(), RestockNotificationHandler::shared());
    ASSERT_TRUE(pollsReach(1, 1, 1));
    ASSERT_TRUE(waitUntil([&] { return live.pendingRestockCards().size() == 1; }));
    EXPECT_EQ(idsOf(live.pendingRackCards()), QStringList{"r1"});
    EXPECT_EQ(idsOf(live.pendingAskCards()), QStringList{"a1"});
    // The full poll refreshes the marketplace outreach too: the agent's status and the list.
    EXPECT_TRUE(waitUntil([&] {
        return server.hits("GET", "/api/v1/commerce/executor/status") >= 1
               && server.hits("GET", "/api/v1/commerce/outreach") >= 1;
    }));
}

TEST_F(CardPollingTest, AnOvertakenAskReplyChangesNothing)
{
    startConnected();
    client->setPendingAskCards({askCard("before")});
    // The first poll's reply is held back until the second one's has been applied.
    server.enqueue("POST", kAskPoll, pollReply(QList<AskCard>{askCard("old-1"), askCard("old-2")}).after(1500ms));
    // Queued replies are handed out in order, so the first request gets the slow one and the
    // second this one.
    server.enqueue("POST", kAskPoll, pollReply(QList<AskCard>{askCard("new")}));

    client->pollAskCards();
    // The second poll must not start until the server has the first, or the two requests could
    // take each other's replies.
    ASSERT_TRUE(waitUntil([&] { return server.hits("POST", kAskPoll) == 1; }));
    client->pollAskCards();
    // Polls are numbered from 1 as they start and newestApplied keeps the highest number applied.
    // Once it is 2, the reply to poll 1 is out of date whenever it arrives.
    ASSERT_TRUE(waitUntil([&] { return client->askActions().newestApplied == 2; }));
    EXPECT_EQ(idsOf(client->pendingAskCards()), QStringList{"new"});
    EXPECT_EQ(storedIDs(EngineClient::kNotifiedAskIds), QStringList{"new"}) << "first sight records the reply";

    // The older reply arrives now: it reads the session on arrival and in its apply task, and stops there.
    int reads = 0;
    // The hook fires for one read and is then cleared, so the counter re-arms itself to see both
    // the read on arrival and the one in the apply task.
    std::function<void()> count = [&] {
        ++reads;
        afterNextSessionRead = count;
    };
    afterNextSessionRead = count;
    ASSERT_TRUE(waitUntil([&] { return reads >= 2; }));
    // The hook holds references to locals of this test, so it must be cleared before they go out
    // of scope.
    afterNextSessionRead = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(idsOf(client->pendingAskCards()), QStringList{"new"});
    EXPECT_EQ(client->askActions().newestApplied, 2);
    // The stored ids matter as much as the visible list: had the old reply been recorded, old-1
    // and old-2 would count as already notified.
    EXPECT_EQ(storedIDs(EngineClient::kNotifiedAskIds), QStringList{"new"});
}

// A reply whose sign-in session changes between its arrival and its apply task leaves no trace; an unchanged
// session applies it.
TEST_F(CardPollingTest, ARepliesSessionIsCheckedOnArrivalAndWhenApplied)
{
    // The table crosses the four kinds of reply with three session outcomes. The unchanged rows
    // show that each reply does have an effect, which gives the "nothing changed" checks of the
    // other rows their meaning.
    enum class Kind { rack, ask, restock, jot };
    enum class Change { none, signedOut, otherAccount };
    const struct {
        const char* name;
        Kind kind;
        Change change;
    } rows[] = {
        {"rack, unchanged", Kind::rack, Change::none},
        {"rack, signed out", Kind::rack, Change::signedOut},
        {"rack, other account", Kind::rack, Change::otherAccount},
        {"ask, unchanged", Kind::ask, Change::none},
        {"ask, signed out", Kind::ask, Change::signedOut},
        {"ask, other account", Kind::ask, Change::otherAccount},
        {"restock, unchanged", Kind::restock, Change::none},
        {"restock, signed out", Kind::restock, Change::signedOut},
        {"restock, other account", Kind::restock, Change::otherAccount},
        {"jot, unchanged", Kind::jot, Change::none},
        {"jot, signed out", Kind::jot, Change::signedOut},
        {"jot, other account", Kind::jot, Change::otherAccount},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        startConnected();
        // The polls of each row go to a server of their own, so stalled ones end with the row.
        FakeHttpServer polls;
        client->setBaseURL(polls.baseURL());
        // Captures the API log so that the changed rows can show that a dropped reply is not
        // reported as an error.
        CapturingLog log{QStringList{QStringLiteral("com.orvane.API")}};
        home.defaults()->setBool(EngineClient::kRestockNotificationsEnabled, true);
        // Kept to recognise the change later: signing out removes the session, while another
        // account brings a different id.
        const QString sessionID = loadSessionSnapshot()->localSessionID;
        // A rack store of this session, so a jot has something to mark.
        home.defaults()->setStringList(EngineClient::kNotifiedRackIds, {"seen"});
        home.defaults()->setString(EngineClient::kNotifiedRackIds + "Session", sessionID);
        client->setPendingRackCards({rackCard("shown")});
        client->setPendingAskCards({askCard("shown")});
        client->setPendingRestockCards({restockCard("shown", "shown")});
        // The session changes right after the reply's read on arrival: the first read once the server has it.
        std::function<void()> change;
        // For unchanged rows the function stays empty, and the code below tests for that before
        // calling it.
        if (row.change != Change::none) {
            change = [this, otherAccount = row.change == Change::otherAccount] {
                // The hook runs just after a session read, so the arrival check still sees the old
                // session and passes. Only the second check, in the apply task, can notice the
                // change.
                afterNextSessionRead = [otherAccount] {
                    signOut();
                    if (otherAccount)
                        signIn(kCardUser2);
                };
            };
        }
        // Wraps a reply so that the hook is armed when the request reaches the server. Arming it
        // earlier would let a read made while sending the request use it up.
        const auto serve = [change](Reply reply) {
            return [change, reply](const auto&) {
                if (change)
                    change();
                return reply;
            };
        };
        polls.setHandler("POST", kRackPoll, serve(pollReply(QList<RackCard>{rackCard("r-new")})));
        polls.setHandler("POST", kAskPoll, serve(pollReply(QList<AskCard>{askCard("a-new")})));
        polls.setHandler("POST", kRestockPoll, serve(pollReply(QList<RestockCard>{restockCard("s-new", "soap")})));
        // Only the restock reply comes back in a full poll, so its completion is the one observed.
        if (row.kind == Kind::restock) {
            // With rack and ask stalled, the full poll's completion can be put down to the restock
            // reply alone.
            polls.setHandler("POST", kRackPoll, [](const auto&) { return Reply::stalled(); });
            polls.setHandler("POST", kAskPoll, [](const auto&) { return Reply::stalled(); });
        }
        // No request is sent for a jot here, since finishRackJot is called directly, so the hook
        // is armed just before that call instead of in a handler.
        if (row.kind == Kind::jot && change)
            change();
        int completions = 0;
        std::optional<RequestOutcome<EngineClient::RackJot>> jotted;
        switch (row.kind) {
        case Kind::rack:
            client->pollRackCards();
            break;
        case Kind::ask:
            client->pollAskCards();
            break;
        case Kind::restock:
            client->pollCards([&completions] { ++completions; });
            break;
        case Kind::jot: {
            RackJotResponse reply;
            reply.card = rackCard("j1");
            client->finishRackJot(reply,
                                  [&jotted](RequestOutcome<EngineClient::RackJot> outcome) { jotted = outcome; });
            break;
        }
        }

        if (row.change == Change::none) {
            switch (row.kind) {
            case Kind::rack:
                ASSERT_TRUE(waitUntil([&] { return idsOf(client->pendingRackCards()) == QStringList{"r-new"}; }));
                // Two ids: the "seen" stored above and the new "r-new". The store belongs to this
                // session, so it is extended and not started over.
                EXPECT_EQ(home.defaults()->stringListValue(EngineClient::kNotifiedRackIds)->size(), 2);
                break;
            case Kind::ask:
                ASSERT_TRUE(waitUntil([&] { return idsOf(client->pendingAskCards()) == QStringList{"a-new"}; }));
                // The key is removed at the end of each row, so a value here was written by this
                // reply.
                EXPECT_TRUE(home.defaults()->stringListValue(EngineClient::kNotifiedAskIds).has_value());
                break;
            case Kind::restock:
                ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
                EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"s-new"});
                EXPECT_TRUE(client->notifiedRestock.contains("s-new"));
                break;
            case Kind::jot:
                ASSERT_TRUE(waitUntil([&] { return jotted.has_value(); }));
                ASSERT_TRUE(jotted->has_value());
                EXPECT_EQ(idsOf((*jotted)->cards), QStringList{"j1"});
                EXPECT_EQ(home.defaults()->stringListValue(EngineClient::kNotifiedRackIds)->size(), 2);
                break;
            }
        } else {
            // The change happened right after the reply's arrival read; the apply task runs next.
            ASSERT_TRUE(waitUntil(
                [&] { return !loadSessionSnapshot() || loadSessionSnapshot()->localSessionID != sessionID; }));
            // The hook must have been used up, otherwise the change did not happen at the point
            // this row is about.
            ASSERT_FALSE(afterNextSessionRead);
            // Lets the pending apply task run, so the checks below look at its outcome and not at
            // the state before it.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(idsOf(client->pendingRackCards()), QStringList{"shown"});
            EXPECT_EQ(idsOf(client->pendingAskCards()), QStringList{"shown"});
            EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"shown"});
            // A caller's completion still runs once, with the session-changed error and no cards.
            if (row.kind == Kind::restock) {
                EXPECT_TRUE(waitUntil([&] { return completions == 1; }));
            }
            // Only the restock row passed a completion, so the other rows must still stand at
            // zero.
            EXPECT_EQ(completions, row.kind == Kind::restock ? 1 : 0);
            if (row.kind == Kind::jot) {
                ASSERT_TRUE(waitUntil([&] { return jotted.has_value(); }));
                ASSERT_FALSE(jotted->has_value());
                // The jot's caller gets an error it can recognise as a session change, instead of
                // being left without an answer.
                EXPECT_TRUE(isSessionChanged(jotted->error()));
            } else {
                EXPECT_FALSE(jotted.has_value());
            }
            // Nothing may be recorded either: the rack store keeps its single id, the ask store is
            // not created and no restock notification is counted for the day.
            EXPECT_EQ(home.defaults()->stringListValue(EngineClient::kNotifiedRackIds), QStringList{"seen"});
            EXPECT_FALSE(home.defaults()->stringListValue(EngineClient::kNotifiedAskIds).has_value());
            EXPECT_TRUE(client->notifiedRestock.isEmpty());
            EXPECT_FALSE(home.defaults()->stringValue("restockNotifDay").has_value());
            for (const auto& line : log.lines())
                EXPECT_FALSE(line.message.contains("error:", Qt::CaseInsensitive)) << line.message.toStdString();
        }
        // The client goes first, then the keys it may have written. Later rows check that some of
        // these are absent, so leftovers would make them fail.
        client.reset();
        home.defaults()->remove("notifiedRestock." + kCardUser1);
        home.defaults()->remove(EngineClient::kNotifiedAskIds);
        home.defaults()->remove(EngineClient::kNotifiedAskIds + "Session");
        home.defaults()->remove("restockNotifDay");
        home.defaults()->remove("restockNotifCount");
    }
}

TEST_F(CardPollingTest, ARestockReplyOfAnEarlierAccountIsDiscardedThoughItSucceeded)
{
    startConnected();
    client->setPendingRestockCards({restockCard("shown", "shown")});
    // The user signs out and into another account while the poll is out.
    server.setHandler("POST", kRestockPoll, [](const auto&) {
        signOut();
        signIn(kCardUser2);
        return pollReply(QList<RestockCard>{restockCard("s-old-account", "soap")});
    });
    server.setHandler("POST", kRackPoll, [](const auto&) { return Reply::stalled(); });
    server.setHandler("POST", kAskPoll, [](const auto&) { return Reply::stalled(); });
    home.defaults()->setBool(EngineClient::kRestockNotificationsEnabled, true);
    bool completed = false;
    client->pollCards([&completed] { completed = true; });
    // A discarded reply still completes the poll; only the cards are dropped.
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"shown"});
    EXPECT_TRUE(client->notifiedRestock.isEmpty());
}

TEST_F(CardPollingTest, AFullPollLeavesSnoozedProductsOutAndRefreshesOutreach)
{
    signIn();
    answerHealthy();
    auto env = environment();
    env.hooks.pollCards = nullptr;
    QDateTime askedAt;
    // Stands in for the snooze filter and also records the time it was given, so the test can tell
    // which clock the client passes on.
    env.hooks.removeSnoozedRestock = [&askedAt](const QList<RestockCard>& cards, const QDateTime& now) {
        askedAt = now;
        QList<RestockCard> kept = cards;
        kept.removeIf([](const RestockCard& c) { return c.productKey == "snoozed"; });
        return kept;
    };
    int outreach = 0;
    env.hooks.refreshOutreach = [&outreach](EngineClient&) { ++outreach; };
    client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);
    client->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    serveCards({}, {}, {restockCard("a", "soap"), restockCard("b", "snoozed"), restockCard("c", "tea")});

    bool completed = false;
    client->pollCards([&completed] { completed = true; });
    // Checked before any waiting, so outreach is refreshed when the poll starts and does not
    // depend on the card replies.
    EXPECT_EQ(outreach, 1);
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    // Of a, b and c only b has the snoozed product key, so a and c remain in the server's order.
    EXPECT_EQ(idsOf(client->pendingRestockCards()), (QStringList{"a", "c"}));
    EXPECT_EQ(askedAt, clock->now());
}

TEST_F(CardPollingTest, MutingAProductDismissesItsFirstCardDropsAllOfThemAndTellsTheServer)
{
    startConnected();
    server.setDefaultReply(Reply::json(200, QJsonObject{}));
    server.setHandler("POST", kRestockMute, [](const auto&) {
        return Reply::json(200, QJsonObject{{"product_key", "soap"}, {"muted", true}});
    });
    // Two cards share the product "soap", and the first has a slash in its id to show how the id
    // is put into the path.
    client->setPendingRestockCards(
        {restockCard("tea-1", "tea"), restockCard("soap/1", "soap"), restockCard("soap-2", "soap")});

    client->muteRestock("soap", "Lavender soap");
    // Checked right after the call: the cards go at once, before the server has answered.
    EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"tea-1"});
    ASSERT_TRUE(waitUntil([&] { return server.hits("POST", kRestockMute) == 1; }));
    // Fences before collecting, so that a second dismissal, if one were sent, would be in the
    // list.
    fence();
    QList<QByteArray> dismissed;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith("/api/v1/dismiss/"))
            dismissed.append(request.target);
    }
    // One dismissal for the two soap cards, for the first of them. Its slash is sent as %2F, which
    // keeps the id a single path segment.
    EXPECT_EQ(dismissed, QList<QByteArray>{"/api/v1/dismiss/soap%2F1"});
    EXPECT_EQ(server.requests("POST", kRestockMute).first().jsonObject(),
              (QJsonObject{{"product_key", "soap"}, {"product_name", "Lavender soap"}, {"muted", true}}));
}

TEST_F(CardPollingTest, AnEmptyProductKeyMutesNothing)
{
    startConnected();
    // The card's own product key is empty too, so a plain comparison would match it and remove it.
    client->setPendingRestockCards({restockCard("plain", "")});
    client->muteRestock("", "Nothing");
    fence();
    // Looks at POSTs to any path, since neither a mute nor any other change may be sent for an
    // empty key.
    for (const auto& request : server.requests())
        EXPECT_NE(request.method, "POST") << request.target.toStdString();
    EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"plain"});
}

TEST_F(CardPollingTest, AFailedMuteIsLoggedAndTheCardsStayRemoved)
{
    startConnected();
    CapturingLog log{QStringList{QStringLiteral("com.orvane.API")}};
    server.setDefaultReply(Reply::json(200, QJsonObject{}));
    server.setHandler("POST", kRestockMute, [](const auto&) {
        return Reply::json(500, QJsonObject{{"message", "boom"}});
    });
    client->setPendingRestockCards({restockCard("soap-1", "soap"), restockCard("tea-1", "tea")});

    client->muteRestock("soap", "Soap");
    ASSERT_TRUE(waitUntil([&] { return log.contains("Restock mute error: "); }));
    // The failure does not bring the soap card back; the local removal stands whatever the server
    // answers.
    EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"tea-1"});
    EXPECT_EQ(server.hits("POST", kRestockMute), 1) << "not retried";
    bool logged = false;
    for (const auto& line : log.lines()) {
        if (line.message.startsWith("Restock mute error: ")) {
            logged = true;
            EXPECT_EQ(line.level, QtCriticalMsg);
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(CardPollingTest, AJotMarksItsCardsInAnExistingRackStoreOfThisSession)
{
    // When the reply's list is absent or empty, its single card is used. When the list has entries
    // they are used instead, so "card" is not marked in the last row.
    const struct {
        const char* name;
        std::optional<QList<RackCard>> cards;
        QStringList marked;
    } rows[] = {
        {"cards absent", std::nullopt, {"card"}},
        {"cards empty", QList<RackCard>{}, {"card"}},
        {"several cards", QList<RackCard>{rackCard("x"), rackCard("y")}, {"x", "y"}},
    };
    startConnected();
    const QString sessionID = loadSessionSnapshot()->localSessionID;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The store and its owning session id are two separate keys. Both are reset for each row,
        // so ids marked by the row before do not count.
        home.defaults()->setStringList(EngineClient::kNotifiedRackIds, {"seen"});
        home.defaults()->setString(EngineClient::kNotifiedRackIds + "Session", sessionID);
        RackJotResponse reply;
        reply.card = rackCard("card");
        reply.duplicate = true;
        reply.cards = row.cards;
        std::optional<RequestOutcome<EngineClient::RackJot>> result;
        client->finishRackJot(reply, [&result](RequestOutcome<EngineClient::RackJot> outcome) { result = outcome; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(idsOf((*result)->cards), row.marked);
        // The duplicate flag is passed on to the caller and does not stop the cards from being
        // marked.
        EXPECT_TRUE((*result)->duplicate);
        QStringList stored = *home.defaults()->stringListValue(EngineClient::kNotifiedRackIds);
        QStringList expected = QStringList{"seen"} + row.marked;
        // Both sides are sorted because the check is about which ids are stored and not about
        // their order. The last row, for example, needs seen, x and y.
        stored.sort();
        expected.sort();
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(home.defaults()->stringValue(EngineClient::kNotifiedRackIds + "Session"), sessionID);
    }
}

TEST_F(CardPollingTest, AJotCreatesNoStoreAndAFailureIsLoggedAndHandedOn)
{
    startConnected();
    CapturingLog log{QStringList{QStringLiteral("com.orvane.API")}};
    // Two cases in which a jot has no store of its own session: none exists, or the stored owner
    // is another session.
    const struct {
        const char* name;
        std::optional<QString> owner;
    } rows[] = {{"no store", std::nullopt}, {"another session's store", QStringLiteral("other-session")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        home.defaults()->remove(EngineClient::kNotifiedRackIds);
        home.defaults()->remove(EngineClient::kNotifiedRackIds + "Session");
        if (row.owner) {
            home.defaults()->setStringList(EngineClient::kNotifiedRackIds, {"seen"});
            home.defaults()->setString(EngineClient::kNotifiedRackIds + "Session", *row.owner);
        }
        RackJotResponse reply;
        reply.card = rackCard("card");
        bool done = false;
        client->finishRackJot(reply,
                              [&done](RequestOutcome<EngineClient::RackJot> outcome) { done = outcome.has_value(); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // A missing store stays missing and a foreign one keeps its ids and owner, although the
        // jot itself succeeds.
        EXPECT_EQ(home.defaults()->stringListValue(EngineClient::kNotifiedRackIds),
                  row.owner ? std::optional(QStringList{"seen"}) : std::nullopt);
        EXPECT_EQ(home.defaults()->stringValue(EngineClient::kNotifiedRackIds + "Session"), row.owner);
    }

    std::optional<RequestOutcome<EngineClient::RackJot>> failed;
    // Passes a failed request in directly. The caller must get the same error back, and it must
    // also be logged.
    client->finishRackJot(std::unexpected(RequestError(EngineAPIError::invalidResponse("<redacted>"))),
                          [&failed](RequestOutcome<EngineClient::RackJot> outcome) { failed = outcome; });
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
    ASSERT_FALSE(failed->has_value());
    EXPECT_EQ(failed->error(), RequestError(EngineAPIError::invalidResponse("<redacted>")));
    EXPECT_TRUE(log.contains("Rack jot error: "));
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

using EngineHugeReplies = CardPollingTest;

// Has to exceed both kMaxCardsKept and kMaxPurchasesKept, or nothing would be cut off and the test
// would show little.
constexpr int kHuge = 10'000;

// Ten thousand cards of each kind and ten thousand past purchases: the drawer's lists keep what it can show, in the
// server's order, and the history keeps the server's count for its footer.
TEST_F(EngineHugeReplies, CardsAndPastPurchasesKeepWhatTheDrawerShows)
{
    QList<RackCard> racks;
    QList<AskCard> asks;
    QList<RestockCard> restocks;
    QJsonArray purchases;
    // Ids count up from 0, so finding r0 and p0 at the front later shows that the beginning of the
    // server's list is what is kept.
    for (int i = 0; i < kHuge; ++i) {
        racks << rackCard(QStringLiteral("r%1").arg(i));
        asks << askCard(QStringLiteral("a%1").arg(i));
        restocks << restockCard(QStringLiteral("s%1").arg(i), QStringLiteral("soap-%1").arg(i));
        purchases.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"product_name", "Soap"}});
    }
    signIn();
    answerHealthy();
    serveCards(racks, asks, restocks);
    server.setHandler("GET", "/api/v1/commerce/history",
                      [reply = Reply::json(200, QJsonObject{{"purchases", purchases}, {"total_purchases", kHuge}})](
                          const auto&) { return reply; });
    client = std::make_unique<EngineClient>(server.baseURL(), true, false, environment());
    // Each reply of ten thousand cards takes the test's thread a while to send and the client's to apply, several times
    // longer under a sanitizer and a loaded machine: every wait here is as long as the one for the cards.
    ASSERT_TRUE(pollsReach(1, 1, 1, 30s));
    // The counts above only show that the requests arrived. The lists fill when the replies are
    // applied, so each is waited for as well.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !client->pendingRackCards().isEmpty() && !client->pendingAskCards().isEmpty()
                   && !client->pendingRestockCards().isEmpty();
        },
        30s));
    client->loadPurchaseHistory();
    // loadedValue is null until the history has loaded, and the dereference below relies on this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return client->purchaseHistory().loadedValue() != nullptr; }, 30s));
    fence();

    const qsizetype kept = EngineClient::kMaxCardsKept;
    ASSERT_EQ(client->pendingRackCards().size(), kept);
    EXPECT_EQ(client->pendingAskCards().size(), kept);
    EXPECT_EQ(client->pendingRestockCards().size(), kept);
    EXPECT_EQ(client->pendingRackCards().first().suggestionId, QStringLiteral("r0"));
    const PurchaseHistoryLoad::Loaded& history = *client->purchaseHistory().loadedValue();
    ASSERT_EQ(history.items.size(), EngineClient::kMaxPurchasesKept);
    EXPECT_EQ(history.items.first().id, QStringLiteral("p0"));
    // The total comes from the server's own field, so it stays at 10,000 although fewer items are
    // kept.
    EXPECT_EQ(history.total, kHuge);
}

} // namespace
} // namespace orvane
