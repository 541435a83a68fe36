/*
 * Sends notification responses through a fake notification centre to the handler and checks where
 * each one ends up. The handler reads the action and the info map, then calls a hook that opens
 * something, or changes the client's pending cards, which in turn sends requests to a local HTTP
 * server. The hooks append to one list of strings, so a test can compare what was opened and in
 * which order. A tap on a card that isn't listed takes a longer path: the client polls first and
 * the choice is made when that poll has finished. Requests arrive asynchronously, so the tests
 * wait or fence before they count them.
 */
#include "purchases/RestockNotificationHandler.h"

#include "engine/EngineClient.h"

#include "CardClientFixture.h"
#include "FakeUserNotificationCenter.h"
#include "QtPrinters.h"
#include "SuggestionIds.h"

#include <QThread>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// A handler over a connected client with recording hooks, installed as the fake centre's delegate.
class RestockResponseTest : public CardClientFixture {
protected:
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    QStringList opened; // "drawer", "sheet:<id>", "executor:<action>", "link:<action>"
    std::shared_ptr<RestockNotificationHandler> handler;

    void SetUp() override
    {
        // The client must exist before cards can be set on it below.
        startConnected();
        // Paths without a handler of their own, such as dismiss and mute, succeed with an empty
        // object.
        server.setDefaultReply(Reply::json(200, QJsonObject{}));
        RestockNotificationHandler::Hooks hooks;
        // The client is looked up when the hook is called, not captured as a pointer here.
        hooks.client = [this] { return client.get(); };
        hooks.showPurchases = [this] { opened << "drawer"; };
        hooks.showReorderWindow = [this](const RestockCard& card) { opened << "sheet:" + card.suggestionId; };
        hooks.executorLogin = [this](const UserNotificationResponse& r) { opened << "executor:" + r.actionIdentifier; };
        hooks.purchaseLink = [this](const UserNotificationResponse& r) { opened << "link:" + r.actionIdentifier; };
        handler = std::make_shared<RestockNotificationHandler>(hooks);
        center->setDelegate(handler);
        // Two cards share "soap", which tells a dismissal of one card (s1 stays) from a mute of
        // the product (both go).
        client->setPendingRestockCards(
            {restockCard("s1", "soap"), restockCard("s2", "soap"), restockCard("t1", "tea")});
    }

    void respond(const QString& action, const QVariantMap& info)
    {
        center->respond({QStringLiteral("n"), action, info});
    }

    // Matches on the path but returns the request target as sent, in the order of arrival.
    QList<QByteArray> dismissals() const
    {
        QList<QByteArray> out;
        for (const auto& request : server.requests()) {
            if (request.path.startsWith("/api/v1/dismiss/"))
                out.append(request.target);
        }
        return out;
    }

    // The product is "soap" whatever the id, so an id that isn't listed still looks like a real
    // restock notification.
    static QVariantMap restockInfo(const QString& id)
    {
        return {{"restock_suggestion_id", id}, {"restock_product_key", "soap"}, {"restock_product_name", "Soap"}};
    }
};

const QString kTap = QString::fromLatin1(UserNotificationResponse::kDefaultActionIdentifier);

TEST_F(RestockResponseTest, RoutesWithoutACardLookUp)
{
    // Several rows carry "ask_card" beside a run id to fix the precedence: the run's route wins
    // and the drawer stays shut. The flag must be a real Boolean, since the string "true" opens
    // nothing. "Not now" on a purchase link is swallowed without calling its hook.
    const struct {
        const char* name;
        QString action;
        QVariantMap info;
        QStringList opened;
    } rows[] = {
        {"cards to buy", kTap, {{"ask_card", true}}, {"drawer"}},
        {"ask_card not a Boolean", kTap, {{"ask_card", "true"}}, {}},
        {"digest", kTap, {{"restock_digest", true}}, {"drawer"}},
        {"executor log-in first",
         "EXECUTOR_LOGIN_OPEN",
         {{"executor_login_run_id", "run-1"}, {"ask_card", true}},
         {"executor:EXECUTOR_LOGIN_OPEN"}},
        {"purchase link",
         "PURCHASE_LINK_OPEN",
         {{"purchase_link_run_id", "run-2"}, {"ask_card", true}},
         {"link:PURCHASE_LINK_OPEN"}},
        {"purchase link, not now",
         "PURCHASE_LINK_NOT_NOW",
         {{"purchase_link_run_id", "run-2"}, {"ask_card", true}},
         {}},
        {"neither an id nor a digest", kTap, {{"merge_id", "m-1"}}, {}},
        {"Not now without an id", "RESTOCK_NOT_NOW", {{"restock_product_key", "soap"}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture, so what the last row opened has to go first.
        opened.clear();
        respond(row.action, row.info);
        EXPECT_EQ(opened, row.opened);
    }
    // The checks below are for requests that must not have come, so anything still on its way has
    // to arrive before they run.
    fence();
    EXPECT_TRUE(dismissals().isEmpty());
    EXPECT_EQ(cardPolls(), 0);
    EXPECT_EQ(server.hits("POST", kRestockMute), 0);
    EXPECT_EQ(idsOf(client->pendingRestockCards()), (QStringList{"s1", "s2", "t1"}));
}

TEST_F(RestockResponseTest, NotNowDismissesThatOneCard)
{
    respond("RESTOCK_NOT_NOW", restockInfo("s2"));
    // s1 is the same product and stays: this action works on the id, not on the product key.
    EXPECT_EQ(idsOf(client->pendingRestockCards()), (QStringList{"s1", "t1"}));
    fence();
    EXPECT_EQ(dismissals(), QList<QByteArray>{"/api/v1/dismiss/s2"});
    EXPECT_TRUE(server.requests("POST", "/api/v1/dismiss/s2").first().body.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RestockResponseTest, DontTrackThisMutesTheProduct)
{
    respond("RESTOCK_MUTE", restockInfo("s2"));
    EXPECT_EQ(idsOf(client->pendingRestockCards()), QStringList{"t1"});
    // The card list changes at once, but the mute reaches the server later, so its arrival is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return server.hits("POST", kRestockMute) == 1; }));
    fence();
    EXPECT_EQ(server.requests("POST", kRestockMute).first().jsonObject(),
              (QJsonObject{{"product_key", "soap"}, {"product_name", "Soap"}, {"muted", true}}));
    // The response named s2, yet the one dismissal sent is for s1, the first listed card of the
    // product.
    EXPECT_EQ(dismissals(), QList<QByteArray>{"/api/v1/dismiss/s1"});
}

TEST_F(RestockResponseTest, ATapOpensTheListedCard)
{
    respond(kTap, restockInfo("s2"));
    EXPECT_EQ(opened, QStringList{"sheet:s2"});
    fence();
    // The card was in the pending list already, so it opens without a poll.
    EXPECT_EQ(cardPolls(), 0);
}

TEST_F(RestockResponseTest, ATapOnAMissingCardPollsOnceThenOpensItOrTheDrawer)
{
    // The first row's poll brings the tapped card, so its window opens. The second row's poll
    // lacks it, and the drawer opens in its place.
    const struct {
        const char* name;
        QString tapped;
        QList<RestockCard> polled;
        QStringList opened;
    } rows[] = {
        {"found after the poll", "new", {restockCard("t1", "tea"), restockCard("new", "milk")}, {"sheet:new"}},
        {"still missing", "gone", {restockCard("t1", "tea")}, {"drawer"}},
    };
    // A poll asks for all three kinds of card; these two answer with empty lists for both rows.
    server.setHandler("POST", kRackPoll, [](const auto&) { return pollReply(QList<RackCard>{}); });
    server.setHandler("POST", kAskPoll, [](const auto&) { return pollReply(QList<AskCard>{}); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        opened.clear();
        // The server's counters run on across the rows, so each row is measured against its own
        // starting counts.
        const int rack = server.hits("POST", kRackPoll);
        const int ask = server.hits("POST", kAskPoll);
        const int restock = server.hits("POST", kRestockPoll);
        // The handler keeps its own copy of the cards, so it doesn't depend on the row.
        server.setHandler("POST", kRestockPoll, [cards = row.polled](const auto&) { return pollReply(cards); });
        respond(kTap, restockInfo(row.tapped));
        // respond() comes back before the poll is answered, so nothing may be open yet.
        EXPECT_TRUE(opened.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
        fence();
        EXPECT_EQ(opened, row.opened);
        EXPECT_EQ(server.hits("POST", kRackPoll), rack + 1);
        EXPECT_EQ(server.hits("POST", kAskPoll), ask + 1);
        EXPECT_EQ(server.hits("POST", kRestockPoll), restock + 1);
    }
}

TEST_F(RestockResponseTest, AResponseFromAnotherThreadIsHandledOnTheGuiThread)
{
    // Starts false and turns true only if the hook runs on the application's thread; a hook run on
    // the worker would leave it false and the last wait would fail.
    bool onGuiThread = false;
    RestockNotificationHandler::Hooks hooks;
    // The single hook this route needs: "ask_card" goes straight to the drawer without a client.
    hooks.showPurchases = [&] { onGuiThread = QThread::currentThread() == qApp->thread(); };
    auto threaded = std::make_shared<RestockNotificationHandler>(hooks);
    std::unique_ptr<QThread> thread(QThread::create([&] { threaded->didReceive({"n", kTap, {{"ask_card", true}}}); }));
    thread->start();
    // Waiting blocks the GUI thread without running its event loop, so a call queued to it can't
    // have run by the next line. waitUntil() then lets it through.
    thread->wait();
    EXPECT_FALSE(onGuiThread);
    ASSERT_TRUE(waitUntil([&] { return onGuiThread; }));
}

} // namespace
} // namespace orvane
