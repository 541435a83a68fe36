/*
 * Checks that purchase links work when the real client and notification handler are joined, with
 * fakes at the edges for the server, contacts, notification centre and workspace. One test builds
 * a client from the live environment and counts contact card readings. Another sends notification
 * responses through the centre's delegate and follows each to the step request and the opened
 * link. The last tests the removal of restock cards from a list on its own.
 */
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/RestockNotificationHandler.h"

#include "CardClientFixture.h"
#include "FakeContacts.h"
#include "FakeUserNotificationCenter.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <QThreadPool>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The run id in this path is the one the notifications below carry, so a step for another run
// would not be counted.
const QByteArray kStep = "/api/v1/commerce/runs/run-1/step";

QJsonObject stepReply(const std::optional<QString>& openUrl)
{
    QJsonObject reply{
        {"run_id", "run-1"}, {"state", "needs_user"}, {"step_key", "pay"}, {"message", ""}, {"requires_user", true}};
    // Without a link the key is left out altogether, which is what the "no link" row relies on.
    if (openUrl)
        reply.insert("open_url", *openUrl);
    return reply;
}

class PurchaseLinkWiringTest : public CardClientFixture {
protected:
    // As a member it is in place before a test body runs, and so before any client is built there.
    FakeContacts::Installed contacts;
};

// The engine client of the application warms the Me-card cache at start, only when texting is on.
TEST_F(PurchaseLinkWiringTest, TheLiveClientReadsTheMeCardOnceWhenTextingIsOn)
{
    for (const bool on : {false, true}) {
        signIn();
        home.defaults()->setBool("textPurchaseLinksEnabled:" + kCardUser1, on);
        // The fake lives through both rounds, so each round measures its own difference.
        const int before = contacts.fake->meCardReads();
        EngineClientEnvironment env = EngineClientEnvironment::live();
        // Time and the bundle identifier are replaced by test values; the rest of the live
        // environment stays, as its wiring is what is tested.
        env.scheduler = scheduler;
        env.clock = clock;
        env.bundleIdentifier = [] { return std::optional<QString>(); };
        {
            EngineClient live(server.baseURL(), true, false, env);
            // Waiting for the pool lets a reading queued there finish before the count is taken;
            // without it, a zero could just mean "not yet".
            QThreadPool::globalInstance()->waitForDone();
        }
        EXPECT_EQ(contacts.fake->meCardReads() - before, on ? 1 : 0) << on;
    }
}

// Responses reach the application's one handler as the client's start-up installs it.
TEST_F(PurchaseLinkWiringTest, APurchaseLinkResponseStepsTheRunAndOpensItsLink)
{
    // Both fakes are installed before the shared client is fetched, so its start-up finds them.
    FakeUserNotificationCenter::Installed centre;
    FakeWorkspace::Installed workspace;
    signIn();
    server.setDefaultReply(Reply::json(200, QJsonObject()));
    EngineClient& client = EngineClient::shared();
    client.setBaseURL(server.baseURL());
    // The rows below depend on this delegate, so a wrong one stops the test here.
    ASSERT_EQ(centre.fake->delegate(), RestockNotificationHandler::shared());

    const QString tap = QString::fromLatin1(UserNotificationResponse::kDefaultActionIdentifier);
    const QVariantMap link{{"purchase_link_run_id", "run-1"}};
    // This carries the keys of both kinds of notification, to show which one decides.
    const QVariantMap both{{"purchase_link_run_id", "run-1"},
                           {"restock_suggestion_id", "s1"},
                           {"restock_product_key", "soap"},
                           {"restock_product_name", "Soap"}};
    const struct {
        const char* name;
        QString action;
        QVariantMap info;
        std::optional<Reply> reply; // none: no step is expected
        QList<QUrl> opened;
    } rows[] = {
        {"tap",
         tap,
         link,
         Reply::json(200, stepReply("https://shop.example/cart")),
         {QUrl("https://shop.example/cart")}},
        {"open",
         "PURCHASE_LINK_OPEN",
         link,
         Reply::json(200, stepReply("https://shop.example/c2")),
         {QUrl("https://shop.example/c2")}},
        {"not now", "PURCHASE_LINK_NOT_NOW", link, std::nullopt, {}},
        {"plain http", tap, link, Reply::json(200, stepReply("http://shop.example/cart")), {}},
        {"step failed", tap, link, Reply::json(500, QJsonObject{{"detail", "no"}}), {}},
        {"no link", tap, link, Reply::json(200, stepReply(std::nullopt)), {}},
        {"with restock keys",
         "RESTOCK_MUTE",
         both,
         Reply::json(200, stepReply("https://shop.example/c3")),
         {QUrl("https://shop.example/c3")}},
    };
    // Every link opened so far: a link opened late or twice shows up against the next row.
    QList<QUrl> opened;
    int steps = 0;
    for (const auto& row : rows) {
        // The reply is queued before the response is sent, because the response is what triggers
        // the request.
        if (row.reply)
            server.enqueue("POST", kStep, *row.reply);
        centre.fake->respond({QStringLiteral("purchase-link-run-1"), row.action, row.info});
        // A row without a step has nothing to wait for. The running total catches a stray one:
        // "not now" follows two steps, so the next row expects 3 hits and would find 4.
        if (!row.reply)
            continue;
        ++steps;
        opened += row.opened;
        // An emptied queue shows that the server has used this row's reply; only then are the link
        // and the hit count worth checking.
        ASSERT_TRUE(waitUntil([&] { return server.queuedReplies("POST", kStep) == 0; })) << row.name;
        ASSERT_TRUE(waitUntil([&] { return workspace.fake->opened() == opened; })) << row.name;
        EXPECT_EQ(server.hits("POST", kStep), steps) << row.name;
        EXPECT_EQ(server.requests("POST", kStep).last().body, QByteArray("{}")) << row.name;
    }
    // The last row used the mute action, yet the run id took precedence and no mute request was
    // sent.
    EXPECT_EQ(server.hits("POST", kRestockMute), 0);
}

TEST(RestockCardRemovalTest, RemovesEveryCardWithTheIdAndKeepsTheOrder)
{
    // The id "a" appears twice with another card between, so stopping at the first match would
    // leave one behind.
    QList<RestockCard> cards{restockCard("a", "x"), restockCard("b", "y"), restockCard("a", "z"),
                             restockCard("c", "w")};
    RestockNotificationHandler::removeRestockCard("a", cards);
    QStringList ids;
    for (const RestockCard& card : cards)
        ids << card.suggestionId;
    EXPECT_EQ(ids, QStringList({"b", "c"}));
    // An unknown id must leave the list as it is.
    RestockNotificationHandler::removeRestockCard("missing", cards);
    EXPECT_EQ(cards.size(), 2);
}

} // namespace
} // namespace orvane
