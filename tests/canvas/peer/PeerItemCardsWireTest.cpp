// "Known for" over the wire: the context's expertise listed, the vocabulary asked for once, and a row's flag sent
// through the expertise store and shown on the same row.
#include "canvas/peer/PeerDetailView.h"
#include "canvas/peer/PeerFlagLists.h"

#include "beliefs/ExpertiseRow.h"
#include "engine/EngineClient.h"
#include "flags/ExpertiseFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "flags/RecommendRow.h"
#include "session/HookedClientFixture.h"
#include "session/JwtClaims.h"
#include "uikit/KeyedRowList.h"

#include "QtPrinters.h"
#include "WaitUntil.h"
#include "graph/Relationship.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

// Drives the person sheet against a fake HTTP server and follows a flag from the picked menu entry
// to the POST body and back to the row's state. The first test builds its own stores on the
// fixture's client, while the last one goes through the shared stores and client after pointing
// that client at the fake server. Between them, a test without a server checks that the shared
// services are the very objects the shared accessors return. Handlers are set before a sheet is
// made, because the sheet loads its data itself.
class PeerItemCardsWire : public HookedClientFixture {};

TEST_F(PeerItemCardsWire, AFlagFromKnownForReachesTheServerAndShowsOnTheSameRow)
{
    // The order of the two items matters: the list's ids are compared below in this same order.
    server.setHandler("GET", "/api/v1/persons/context", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json(
            200, QJsonObject{{"person_id", "p-1"},
                             {"expertise", QJsonArray{QJsonObject{{"id", "exp-1"}, {"domain", "Rock climbing"}},
                                                      QJsonObject{{"id", "exp-2"}, {"domain", "Sourdough"}}}}});
    });
    // Both lists can stay empty. The number is what counts here, since the wait below ends only
    // once the store has a note limit.
    server.setHandler("GET", "/api/v1/feedback/vocabularies", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json(
            200, QJsonObject{{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{}}, {"note_max_length", 200}});
    });
    server.setHandler("POST", "/api/v1/feedback/expertise/exp-1",
                      [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json(200, QJsonObject{}); });

    // Locals are destroyed in reverse order, so the view goes first, then the adapter, then the
    // stores. `services` holds plain pointers to them, so a view declared earlier would outlive
    // what it points to.
    FeedbackVocabularyStore vocabulary(FeedbackVocabularyStore::fetchThrough(*client));
    ExpertiseFlagStore store(ExpertiseFlagStore::sendThrough(*client), &currentSessionAccount, bus);
    StoreRowFlags<ExpertiseFlagStore, ExpertiseItem, ExpertiseFlagReason> flags(store);
    PeerDetailView::Services services{client.get(), clock};
    services.vocabulary = &vocabulary;
    services.expertiseFlags = &flags;
    Relationship person;
    person.peer_id = QStringLiteral("p-1");
    // No context is handed over, so the expertise rows can come only from the GET handler above.
    PeerDetailView view(
        person, false, [] {}, std::nullopt, true, false, false, services);
    view.show();

    PeerExpertiseRows* rows = nullptr;
    // The two replies may arrive in either order, so both are awaited. The assertion stops the
    // test before a null `rows` is dereferenced.
    ASSERT_TRUE(waitUntil([&] {
        rows = view.cardsColumn()->findChild<PeerExpertiseRows*>();
        return rows && vocabulary.noteLimit().has_value();
    }));
    EXPECT_EQ(rows->rows()->ids(), (QStringList{"exp-1", "exp-2"}));
    EXPECT_EQ(server.hits("GET", "/api/v1/feedback/vocabularies"), 1);

    auto* row = static_cast<ExpertiseRow*>(rows->rows()->row("exp-1"));
    // Picks the entry directly, without opening a menu. The enum travels as an int in the entry
    // and must come out as the text "made_up" in the request.
    row->markWrongRow()->choose({MarkWrongMenuEntry::Kind::reason, int(ExpertiseFlagReason::madeUp), {}, true});
    ASSERT_TRUE(waitUntil([&] { return server.hits("POST", "/api/v1/feedback/expertise/exp-1") == 1; }));
    EXPECT_EQ(
        server.requests("POST", "/api/v1/feedback/expertise/exp-1").first().jsonObject().value("reason").toString(),
        QStringLiteral("made_up"));
    ASSERT_TRUE(waitUntil([&] { return row->state().flagged == ExpertiseFlagReason::madeUp; }));
    // Comparing pointers proves that the row was updated in place; a rebuilt row with the same id
    // would fail here.
    EXPECT_EQ(rows->rows()->row("exp-1"), row);
    // Counted again after the flag, so a second vocabulary request caused by flagging would show
    // up as 2.
    EXPECT_EQ(server.hits("GET", "/api/v1/feedback/vocabularies"), 1);
}

TEST(PeerItemCardsLive, TheSheetsStoresAreTheSharedOnes)
{
    const PeerDetailView::Services services = PeerDetailView::Services::shared();
    EXPECT_EQ(services.vocabulary, &FeedbackVocabularyStore::shared());
    EXPECT_EQ(services.expertiseFlags, &sharedExpertiseFlags());
    EXPECT_EQ(services.recommendationFlags, sharedRecommendationFlags());
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(services.recommendationFlags, nullptr);
    // The shared adapter follows the shared expertise store.
    int changes = 0;
    QObject::connect(services.expertiseFlags, &PeerRowFlagsBase::changed, [&] { ++changes; });
    emit ExpertiseFlagStore::shared().changed();
    EXPECT_EQ(changes, 1);
}

// The application's own sheet offers the menu on a recommendation, and a pick reaches the server through the shared
// recommendation store and client.
class PeerRecommendsLive : public PipelineFixture {};

TEST_F(PeerRecommendsLive, APickFromTheLiveSheetSendsOneFlag)
{
    signIn();
    // Must come before the sheet is made, as the shared services send through this client.
    EngineClient::shared().setBaseURL(server.baseURL());
    const QByteArray path = "/api/v1/feedback/recommendation/rec-1";
    server.setHandler("POST", path,
                      [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::json(200, QJsonObject{}); });
    PersonContextResponse context;
    RecommendItem item;
    item.id = QStringLiteral("rec-1");
    item.item = QStringLiteral("Everyday Backpack");
    context.recommends = QList<RecommendItem>{item};
    // The shown sheet loads the person's context itself; it gets the same one back.
    server.setHandler("GET", "/api/v1/persons/context", [context](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json(200, context.encode());
    });
    Relationship person;
    person.peer_id = QStringLiteral("p-1");
    PeerDetailView view(
        person, false, [] {}, context, false, false, false, PeerDetailView::Services::shared());
    view.show();
    QCoreApplication::processEvents();

    // The sheet may render again as its other loads end; find the row each time.
    const auto row = [&view]() -> RecommendRow* {
        // Gives null while the card is absent, so callers check the result before using it.
        auto* rows = view.cardsColumn()->findChild<PeerRecommendRows*>();
        return rows ? static_cast<RecommendRow*>(rows->rows()->row("rec-1")) : nullptr;
    };
    ASSERT_NE(row(), nullptr);
    // The row's menu offers the reasons; the first one is picked as the menu runs it.
    const MarkWrongMenu menu = row()->markWrongRow()->menu();
    // Guards the `first()` calls below, which need a non-empty list.
    ASSERT_FALSE(menu.entries.isEmpty());
    ASSERT_EQ(menu.entries.first().title, QStringLiteral("Someone else said it"));
    row()->markWrongRow()->choose(menu.entries.first());
    ASSERT_TRUE(waitUntil([&] { return server.hits("POST", path) == 1; }));
    // The body carries the text shown on the row along with the reason, and the whole object is
    // compared, so an extra field would fail too.
    EXPECT_EQ(server.requests("POST", path).first().jsonObject(),
              (QJsonObject{{"reason", "not_them"}, {"displayed", QJsonObject{{"item", "Everyday Backpack"}}}}));
    // Looks the row up afresh on each poll and tests it for null first, as a render may have
    // replaced it.
    ASSERT_TRUE(waitUntil([&] { return row() && row()->state().flagged == RecommendationFlagReason::notThem; }));
    EXPECT_EQ(server.hits("POST", path), 1);
}

} // namespace
} // namespace orvane
