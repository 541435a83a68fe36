/*
 * Tests how EngineClient acts on ask cards and how it remembers the ids it has already notified
 * about. A card action takes the card off the pending list and marks its id in flight, then posts
 * to a local fake server; the completion either acknowledges the id or restores the card and shows
 * a message that a timer clears. Those tests share a client whose clock and scheduler are fakes,
 * so message time moves only through advance(), while network waits use real time. The later tests
 * work on stored defaults, where an id list is valid only beside the id of the session that saved
 * it.
 */
#include "PipelineFixture.h"

#include "commerce/CommerceCards.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "SuggestionIds.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;
using namespace std::chrono_literals;

// Only the id and the time matter to the ordering checks: restored cards sort by askedAtMs, newest
// first, and then by id.
AskCard askCard(const QString& id, qint64 askedAt)
{
    AskCard c;
    c.suggestionId = id;
    c.groupId = QStringLiteral("g");
    c.text = QStringLiteral("Get ") + id;
    c.askedAtMs = askedAt;
    return c;
}

class AskCardActionTest : public PipelineFixture {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Built on the same clock object, so clock must stay declared above it: members are
    // initialised in declaration order.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);

    void SetUp() override
    {
        PipelineFixture::SetUp();
        client->setScheduler(scheduler);
        client->setClock(clock);
        // b stands before a although both were asked at 200. A failed action must therefore
        // re-sort: putting the card back in its old slot would give c, b, a, z instead of the
        // expected c, a, b, z.
        client->setPendingAskCards({askCard("c", 300), askCard("b", 200), askCard("a", 200), askCard("z", 100)});
    }

    // Waits for the card-action completion to have run on the GUI thread.
    bool settled(const QString& id)
    {
        // True at once for an id that was never started, so call it only after the action, which
        // marks the id in flight before returning. It runs into the 15 s limit if the completion
        // leaves the id in flight, as a changed session does.
        return waitUntil([&] { return !client->askActions().inFlight.contains(id); }, 15s);
    }
};

TEST_F(AskCardActionTest, TheCardLeavesAtOnceAndTheDismissalIsPosted)
{
    signIn();
    // The list holds b twice, to show that removal goes by id and doesn't stop at the first match.
    client->setPendingAskCards({askCard("c", 300), askCard("b", 200), askCard("b", 200), askCard("a", 200)});
    client->setAskActionError(QStringLiteral("earlier failure"));
    server.enqueue("POST", "/api/v1/dismiss/b", Reply::json(200, QJsonObject{{"ok", true}}));

    client->dismissCard(askCard("b", 200), EngineClient::kDismissFailed);
    EXPECT_EQ(idsOf(client->pendingAskCards()), (QStringList{"c", "a"})) << "both copies leave before anything is sent";
    EXPECT_EQ(client->askActionError(), std::nullopt) << "a new action clears the old message";
    EXPECT_TRUE(client->askActions().inFlight.contains("b"));

    ASSERT_TRUE(settled("b"));
    const auto sent = server.requests("POST", "/api/v1/dismiss/b");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].body.isEmpty());
    // An acknowledgement records the poll count at that moment. The -1 default matters because a
    // missing entry would otherwise read as 0 and could pass for an acknowledgement made before
    // the first poll.
    EXPECT_EQ(client->askActions().acknowledgedAt.value("b", -1), client->askActions().pollsStarted);
    EXPECT_EQ(idsOf(client->pendingAskCards()), (QStringList{"c", "a"}));
    EXPECT_EQ(client->askActionError(), std::nullopt);
}

TEST_F(AskCardActionTest, TheDismissedIdIsOnePathSegment)
{
    signIn();
    // A default reply answers whatever path arrives, so the test can look at the raw target
    // instead of depending on a path match.
    server.setDefaultReply(Reply::json(200, QJsonObject{}));
    // The id contains a slash, a question mark and an equals sign. Left unescaped they would
    // change the path or start a query; here they must arrive as %2F, %3F and %3D. The card isn't
    // in the pending list, and the dismissal is posted all the same.
    client->dismissCard(askCard("../user/x?y=1", 50), EngineClient::kDismissFailed);
    ASSERT_TRUE(settled("../user/x?y=1"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, "/api/v1/dismiss/..%2Fuser%2Fx%3Fy%3D1");
}

TEST_F(AskCardActionTest, MarkingDoneSendsCompleteWithTheTimeInMilliseconds)
{
    signIn();
    // The value ends in 123 ms, so a timestamp cut to whole seconds would fail the check below,
    // and it is too large for a 32-bit integer.
    clock->setNow(QDateTime::fromMSecsSinceEpoch(1733011200123LL, Qt::UTC));
    server.enqueue("POST", "/interaction", Reply::json(200, QJsonObject{}));

    client->markAskCardDone(askCard("a", 200));
    EXPECT_EQ(idsOf(client->pendingAskCards()), (QStringList{"c", "b", "z"}));
    ASSERT_TRUE(settled("a"));
    const auto sent = server.requests("POST", "/interaction");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].jsonObject(),
              (QJsonObject{{"suggestion_id", "a"}, {"action", "complete"}, {"timestamp_ms", 1733011200123LL}}));
}

TEST_F(AskCardActionTest, AFailureRestoresTheCardInOrderAndTheMessageClearsAfterFourSeconds)
{
    signIn();
    // The server's own text, "boom", must not reach the user: the message shown is the one passed
    // to dismissCard.
    server.enqueue("POST", "/api/v1/dismiss/b", Reply::json(500, QJsonObject{{"message", "boom"}}));

    client->dismissCard(askCard("b", 200), EngineClient::kDismissFailed);
    ASSERT_TRUE(settled("b"));
    EXPECT_EQ(idsOf(client->pendingAskCards()), (QStringList{"c", "a", "b", "z"})) << "newest first, ties by id";
    EXPECT_EQ(client->askActionError(), QStringLiteral("Couldn't dismiss that — try again."));
    EXPECT_TRUE(client->askActions().acknowledgedAt.isEmpty());

    // Stops 1 ms short of the four seconds, so that the two steps together pin the exact moment of
    // clearing.
    scheduler->advance(3999ms);
    EXPECT_EQ(client->askActionError(), EngineClient::kDismissFailed);
    scheduler->advance(1ms);
    EXPECT_EQ(client->askActionError(), std::nullopt);
}

TEST_F(AskCardActionTest, ANewerMessageOutlivesTheOlderTimer)
{
    signIn();
    server.enqueue("POST", "/api/v1/dismiss/b", Reply::json(500, QJsonObject{}));
    server.enqueue("POST", "/interaction", Reply::json(400, QJsonObject{}));

    client->dismissCard(askCard("b", 200), EngineClient::kDismissFailed);
    ASSERT_TRUE(settled("b"));
    // On the fake clock the first message appears at 0 s and is due to clear at 4 s; the second
    // appears at 2 s and is due at 6 s.
    scheduler->advance(2s);

    client->postInteraction(askCard("z", 100), QJsonObject{{"suggestion_id", "z"}}, EngineClient::kMarkDoneFailed);
    EXPECT_EQ(client->askActionError(), std::nullopt) << "cleared at once by the new action";
    ASSERT_TRUE(settled("z"));
    EXPECT_EQ(client->askActionError(), EngineClient::kMarkDoneFailed);

    scheduler->advance(2s); // the first message's timer: another message is shown, left alone
    EXPECT_EQ(client->askActionError(), EngineClient::kMarkDoneFailed);
    // Now at 6 s, when the second message's own timer fires and finds its message still showing.
    scheduler->advance(2s);
    EXPECT_EQ(client->askActionError(), std::nullopt);
}

TEST_F(AskCardActionTest, ATimedOutActionIsSentOnceMoreBeforeItFails)
{
    signIn();
    // Shortens the real timeout so that two attempts take roughly 0.6 s, well inside the 15 s that
    // settled() allows.
    setShortTimeout(RequestTimeout::s3, 300ms);
    server.enqueue("POST", "/api/v1/dismiss/a", Reply::stalled());
    // One stalled reply for each attempt. The hit count of 2 below shows that there is a single
    // retry, and that the failure is reported only after it.
    server.enqueue("POST", "/api/v1/dismiss/a", Reply::stalled());

    client->dismissCard(askCard("a", 200), EngineClient::kDismissFailed);
    ASSERT_TRUE(settled("a"));
    EXPECT_EQ(server.hits("POST", "/api/v1/dismiss/a"), 2);
    EXPECT_EQ(client->askActionError(), EngineClient::kDismissFailed);
    EXPECT_EQ(idsOf(client->pendingAskCards()), (QStringList{"c", "a", "b", "z"}));
}

TEST_F(AskCardActionTest, CompletionRules)
{
    // Calls the completion directly with a chosen outcome, with no request involved, then runs the
    // event loop so that work queued by the completion is done before the checks.
    const auto finish = [this](RequestOutcome<QJsonObject> outcome, const QString& id) {
        EngineClient::finishAskAction(std::move(outcome), QPointer<EngineClient>(client.get()), id,
                                      EngineClient::kDismissFailed);
        QCoreApplication::processEvents();
    };
    client->setPendingAskCards({askCard("c", 300)});

    // The session changed under the action: the card stays out and in flight, nothing is shown.
    client->askActions().begin(askCard("a", 200));
    finish(std::unexpected(RequestError(AuthSessionError::changed)), "a");
    EXPECT_TRUE(client->askActions().inFlight.contains("a"));
    EXPECT_EQ(idsOf(client->pendingAskCards()), QStringList{"c"});
    EXPECT_EQ(client->askActionError(), std::nullopt);

    // A poll brought the card back meanwhile: the list stays as it is, the message shows.
    client->setPendingAskCards({askCard("c", 300), askCard("a", 200)});
    finish(std::unexpected(RequestError(EngineAPIError::timeout())), "a");
    EXPECT_EQ(idsOf(client->pendingAskCards()), (QStringList{"c", "a"}));
    EXPECT_EQ(client->askActionError(), EngineClient::kDismissFailed);

    // A second completion for the settled id changes nothing.
    client->setAskActionError(std::nullopt);
    // With the list and the message emptied, any effect would show: a failure handled again would
    // bring a back with a message, and a success would add an entry to acknowledgedAt.
    client->setPendingAskCards({});
    finish(std::unexpected(RequestError(EngineAPIError::engineOffline())), "a");
    finish(QJsonObject{}, "a");
    EXPECT_TRUE(client->pendingAskCards().isEmpty());
    EXPECT_EQ(client->askActionError(), std::nullopt);
    EXPECT_TRUE(client->askActions().acknowledgedAt.isEmpty());
}

TEST_F(AskCardActionTest, ACompletionAfterTheClientIsGoneChangesNothing)
{
    signIn();
    // The delay makes the failure arrive after the client has been destroyed on the lines below.
    server.enqueue("POST", "/api/v1/dismiss/a", Reply::json(500, QJsonObject{}).after(100ms));
    client->dismissCard(askCard("a", 200), EngineClient::kDismissFailed);
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return server.hits("POST", "/api/v1/dismiss/a") == 1; }, 15s));
    // The predicate never holds, so this waits the full 300 ms, longer than the 100 ms delay of
    // the reply.
    waitUntil([] { return false; }, 300ms); // let the reply and any queued completion run
    // Showing a failure message would have scheduled its clearing timer, so an empty scheduler
    // means that no message was set.
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // Covers the same case without the network: the null pointer stands for a client already
    // destroyed, and the call must simply do nothing.
    EngineClient::finishAskAction(std::unexpected(RequestError(EngineAPIError::timeout())), nullptr, "a",
                                  EngineClient::kDismissFailed);
    QCoreApplication::processEvents();
}

// --------------------------------------------------------------------------------------------- Remembered ids and the
// switch

class NotifiedIDsTest : public ::testing::Test {
protected:
    // Must stay declared before defaults, which is obtained from it; being first, it is also
    // destroyed last.
    TempHome home;
    EngineClient client{QStringLiteral("http://127.0.0.1:9")};
    std::shared_ptr<Defaults> defaults = home.defaults();

    AuthSessionSnapshot signIn()
    {
        const auto current = loadSessionSnapshot();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The snapshot is read again afterwards so that callers get the session
        // id as stored.
        EXPECT_TRUE(AuthSessionStore::standard().saveSignIn(accessToken(3600), QStringLiteral("r"), current));
        return *loadSessionSnapshot();
    }

    static QSet<QString> ids(int count)
    {
        QSet<QString> out;
        for (int i = 0; i < count; ++i)
            out.insert(QStringLiteral("id-%1").arg(i));
        return out;
    }
};

// A stored list is ignored when nobody is signed in, and saving then writes neither the list nor
// its session key.
TEST_F(NotifiedIDsTest, NothingWithoutASession)
{
    defaults->setStringList("notifiedAskIds", {"a"});
    defaults->setString("notifiedAskIdsSession", "whatever");
    EXPECT_EQ(client.loadNotifiedIDs(EngineClient::kNotifiedAskIds), std::nullopt);
    client.saveNotifiedIDs({"b"}, {"b"}, EngineClient::kNotifiedRackIds);
    EXPECT_FALSE(defaults->contains("notifiedRackIds"));
    EXPECT_FALSE(defaults->contains("notifiedRackIdsSession"));
}

TEST_F(NotifiedIDsTest, AListCountsOnlyForItsOwnSession)
{
    const AuthSessionSnapshot session = signIn();
    client.saveNotifiedIDs({"a", "b"}, {}, EngineClient::kNotifiedAskIds);
    EXPECT_EQ(defaults->stringValue("notifiedAskIdsSession"), session.localSessionID);
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), (QSet<QString>{"a", "b"}));

    defaults->setStringList("notifiedAskIds", {"a", "a", "c"});
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), (QSet<QString>{"a", "c"})) << "duplicates collapse";

    defaults->setString("notifiedAskIdsSession", "another-session");
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), std::nullopt);

    defaults->setString("notifiedAskIdsSession", session.localSessionID);
    // One element of the wrong type rejects the whole list; "a" is not salvaged from it.
    defaults->set("notifiedAskIds", QJsonArray{"a", 2});
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), std::nullopt) << "not an array of strings";
    defaults->remove("notifiedAskIds");
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), std::nullopt) << "companion without a list";

    // A new sign-in is a new session: the old list no longer counts.
    client.saveNotifiedIDs({"a"}, {}, EngineClient::kNotifiedAskIds);
    const auto current = loadSessionSnapshot();
    ASSERT_TRUE(AuthSessionStore::standard().saveSignIn(accessToken(3600), QStringLiteral("r2"), current));
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), std::nullopt);
}

// A set of up to 300 ids is stored as it is; from 301 on, the second argument is stored in its
// place.
TEST_F(NotifiedIDsTest, PastThreeHundredTheReplacementIsStored)
{
    signIn();
    client.saveNotifiedIDs(ids(300), {"x"}, EngineClient::kNotifiedAskIds);
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), ids(300));

    const QSet<QString> current = ids(305);
    // The set's iteration order is arbitrary, so it is fixed in a list once and the stored value
    // is compared with that same list.
    const QStringList replacement(current.cbegin(), current.cend());
    client.saveNotifiedIDs(ids(301), replacement, EngineClient::kNotifiedAskIds);
    EXPECT_EQ(defaults->stringListValue("notifiedAskIds"), replacement) << "the replacement, whole, even past 300";

    // An empty set is below the limit, so "x" is not used. The key is still written, which keeps
    // "nothing notified yet" distinct from having no list.
    client.saveNotifiedIDs({}, {"x"}, EngineClient::kNotifiedAskIds);
    EXPECT_EQ(defaults->stringListValue("notifiedAskIds"), QStringList{}) << "an empty set stores an empty list";
}

TEST_F(NotifiedIDsTest, AskAndRackListsAreIndependentAndClearedTogether)
{
    const AuthSessionSnapshot session = signIn();
    client.saveNotifiedIDs({"ask-1"}, {}, EngineClient::kNotifiedAskIds);
    client.saveNotifiedIDs({"rack-1", "rack-2"}, {}, EngineClient::kNotifiedRackIds);
    // A save replaces the earlier list instead of adding to it: ask-1 is gone afterwards.
    client.saveNotifiedIDs({"ask-2"}, {}, EngineClient::kNotifiedAskIds);
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), QSet<QString>{"ask-2"});
    EXPECT_EQ(client.loadNotifiedIDs("notifiedRackIds"), (QSet<QString>{"rack-1", "rack-2"}));

    // Each list has its own session key, so spoiling one leaves the other readable.
    defaults->setString("notifiedRackIdsSession", "stale");
    EXPECT_EQ(client.loadNotifiedIDs("notifiedAskIds"), QSet<QString>{"ask-2"});
    EXPECT_EQ(client.loadNotifiedIDs("notifiedRackIds"), std::nullopt);

    // The switch is a user setting and not part of the notified memory, so clearing must leave it
    // alone, along with the session itself.
    defaults->setBool("askNotificationsEnabled", false);
    client.clearNotifiedIDs();
    for (const char* key : {"notifiedAskIds", "notifiedAskIdsSession", "notifiedRackIds", "notifiedRackIdsSession"})
        EXPECT_FALSE(defaults->contains(key)) << key;
    EXPECT_TRUE(defaults->contains("askNotificationsEnabled"));
    EXPECT_EQ(session.localSessionID, loadSessionSnapshot()->localSessionID);
}

TEST_F(NotifiedIDsTest, NotificationSwitchReadsOnUnlessStoredFalse)
{
    EXPECT_TRUE(client.askNotificationsEnabled());
    defaults->setBool("askNotificationsEnabled", false);
    EXPECT_FALSE(client.askNotificationsEnabled());
    defaults->setBool("askNotificationsEnabled", true);
    EXPECT_TRUE(client.askNotificationsEnabled());
    defaults->setString("askNotificationsEnabled", "no");
    EXPECT_TRUE(client.askNotificationsEnabled()) << "a stored value of another type reads as on";
}

TEST_F(NotifiedIDsTest, ClearingRestockMemory)
{
    auto store = Defaults::inMemory();
    // Writes all four keys again before each case, so the expected counts start from 4.
    const auto fill = [&] {
        for (const char* key : {"notifiedRestock.user-1", "notifiedRestock.user-2", "notifiedRestockIds", "other"})
            store->setBool(key, true);
    };
    fill();
    // Without a user id only the key that isn't tied to a user goes, leaving 3 of 4; an empty id
    // below gives the same count.
    EngineClient::clearNotifiedRestock(std::nullopt, *store);
    EXPECT_EQ(store->keys().size(), 3);
    EXPECT_FALSE(store->contains("notifiedRestockIds"));

    fill();
    EngineClient::clearNotifiedRestock(QString(), *store);
    EXPECT_EQ(store->keys().size(), 3);

    fill();
    // With a user id, that user's key and the shared notifiedRestockIds both go, 4 down to 2,
    // while the other user's key stays.
    EngineClient::clearNotifiedRestock(QStringLiteral("user-1"), *store);
    EXPECT_EQ(store->keys().size(), 2);
    EXPECT_TRUE(store->contains("notifiedRestock.user-2"));
    EXPECT_TRUE(store->contains("other"));

    store->remove("notifiedRestockIds");
    EngineClient::clearNotifiedRestock(QStringLiteral("nobody"), *store); // absent keys are fine
    EXPECT_EQ(store->keys().size(), 2);
}

} // namespace
} // namespace orvane
