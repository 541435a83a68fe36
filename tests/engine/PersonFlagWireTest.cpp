/*
 * Sends summary flags and override-menu choices through the real client to a fake HTTP server, and
 * checks both the exact request and the state left behind. SummaryFlagStore enters a flag in its
 * ledger and posts it, and the reply then confirms or refuses it. Since replies arrive later, the
 * tests wait on the ledger, the callback or the log before they judge the result.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/PeerOverrideMenuContent.h"
#include "flags/SummaryFlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/Relationship.h"

#include "QtPrinters.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The summary store and the override menu through the real client.
class PersonFlagWire : public PipelineFixture {
protected:
    NotificationBus bus;
    // Declared after bus, so it is destroyed before the bus it was given.
    std::unique_ptr<SummaryFlagStore> store;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        store = std::make_unique<SummaryFlagStore>(
            SummaryFlagStore::sendThrough(*client), [] { return std::optional<QString>("user-1"); }, bus);
    }
};

TEST_F(PersonFlagWire, ASummaryFlagGoesOutUnderTheEncodedPeerIdWithTheLedgersKey)
{
    // The peer id "a/b?c d" must travel as one path segment: a raw slash would split it and a raw
    // question mark would start the query.
    const QByteArray path = "/api/v1/feedback/person_summary/a%2Fb%3Fc%20d";
    server.enqueue("POST", path, Reply::json(200, QJsonObject{{"status", "recorded"}}));
    Relationship r;
    r.peer_id = QStringLiteral("a/b?c d");
    r.summary_recent = QStringLiteral("Planning a trip");
    r.recent_frozen_at = QStringLiteral("2026-12-01T07:00:00Z");
    store->flag(r, SummaryHalf::recent, SummaryFlagReason::notThem, QString(" wrong person "));
    // The ledger's subject is the unencoded peer id with the half after a "#".
    const QString subject = QStringLiteral("a/b?c d#recent");
    const QString key = store->ledger().shown.value(subject).idempotencyKey;
    ASSERT_EQ(key.size(), 32);

    ASSERT_TRUE(waitUntil([&] { return store->ledger().confirmed.contains(subject); }));
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().first();
    EXPECT_EQ(sent.target, path);
    EXPECT_EQ(sent.header("Idempotency-Key"), key.toLatin1());
    // The reason joins the half and the choice, so recent and notThem give "recent_not_them". The
    // note loses its outer spaces, and "displayed" carries the frozen time of the summary that was
    // flagged.
    EXPECT_EQ(sent.jsonObject(),
              (QJsonObject{{"reason", "recent_not_them"},
                           {"note", "wrong person"},
                           {"displayed", QJsonObject{{"recent_frozen_at", "2026-12-01T07:00:00Z"}}}}));
    EXPECT_EQ(store->flaggedReason(r, SummaryHalf::recent), SummaryFlagReason::notThem);
}

TEST_F(PersonFlagWire, ARateLimitMarksTheHalfAndAnEmptySnapshotIsLeftOut)
{
    const QByteArray path = "/api/v1/feedback/person_summary/p-1";
    server.enqueue("POST", path, Reply::json(429, QJsonObject{{"detail", "slow down"}}));
    Relationship r;
    r.peer_id = QStringLiteral("p-1");
    store->flag(r, SummaryHalf::essence, SummaryFlagReason::wrong, std::nullopt);
    // A refused flag does not become confirmed, so the wait is for it to leave the pending
    // entries.
    ASSERT_TRUE(waitUntil([&] { return store->ledger().pending.isEmpty(); }));
    EXPECT_TRUE(store->isRefused("p-1", SummaryHalf::essence));
    // The refusal belongs to one half only, so the other can still be flagged.
    EXPECT_FALSE(store->isRefused("p-1", SummaryHalf::recent));
    // Without a note or a frozen time, both fields are missing from the body instead of being sent
    // empty.
    EXPECT_EQ(server.requests().first().jsonObject(), (QJsonObject{{"reason", "essence_wrong"}}));
}

TEST_F(PersonFlagWire, TheOverrideMenuPostsThroughTheClient)
{
    const QByteArray path = "/api/v1/relationships/override";
    // Replies are used in the order they are queued: this success answers the first menu choice
    // and the 500 below the second.
    server.enqueue("POST", path,
                   Reply::json(200,
                               QJsonObject{{"status", "ok"}, {"updated_rows", 1}, {"relationships", QJsonArray{}}}));
    server.enqueue("POST", path, Reply::json(500, QJsonObject{}));
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    int applied = 0;
    PeerOverrideMenuContent content;
    content.vocabulary = &vocabulary;
    content.peerId = QStringLiteral("p-1");
    // With the person already hidden, the second item offers to unhide, which is why the first
    // request carries user_hidden as false.
    content.currentHidden = true;
    content.onApplied = [&] { ++applied; };
    QMenu menu;
    content.fill(menu, PeerOverrideMenuContent::overrideThrough(*client));
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);

    items[1]->trigger(); // "Unhide"
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    items[2]->trigger(); // "Clear all overrides", refused
    ASSERT_TRUE(waitUntil([&] { return log.contains("Override error"); }));
    // Delivers events that are still queued, so a wrongly posted onApplied would be counted before
    // the check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(applied, 1);
    const auto sent = server.requests("POST", path);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].jsonObject(),
              (QJsonObject{{"peer_id", "p-1"}, {"clear_overrides", false}, {"user_hidden", false}}));
    // Clearing sends no user_hidden at all, unlike unhiding, which sends an explicit false.
    EXPECT_EQ(sent[1].jsonObject(), (QJsonObject{{"peer_id", "p-1"}, {"clear_overrides", true}}));
}

} // namespace
} // namespace orvane
