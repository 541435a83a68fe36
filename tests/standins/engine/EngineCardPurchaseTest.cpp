/*
 * Checks that what the seeded engine shows can be bought, and how far a purchase goes. A test
 * takes a suggestion id from a card, turns it into an intent, prepares that, and then reads its
 * picks or starts a run and takes the first step. The outcome depends on the suggestion and on
 * what the run request says the app can do: the agent waits for a signed mandate, a store checkout
 * asks for the total to be confirmed, and a link opens the product's page. The last test reads the
 * seed file itself, without asking the engine, to check its routes and store notes.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "commerce/CommerceCards.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/PurchaseHistory.h"

#include "SuggestionIds.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

// What the seeded engine offers to buy for the cards it shows, and how an order placed on it is kept.
class EngineCardPurchaseTest : public engine::test::SeededEngine {
protected:
    // Checks the status, then decodes with the app's own type. A failure is recorded but does not
    // stop the test, so callers assert on the optional before they dereference it.
    template <class T>
    std::optional<T> read(const EngineReply& reply)
    {
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        auto decoded = T::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << "the app reads it";
        return decoded ? std::optional<T>(*decoded) : std::nullopt;
    }

    // Works for each of the three poll responses because they share a cards field. It returns an
    // empty list when the reply cannot be read, which the count check in the caller then catches.
    template <class Response>
    QStringList cards(const QString& path)
    {
        const auto polled = read<Response>(post(path));
        return polled ? idsOf(polled->cards) : QStringList();
    }

    // Gives an empty id when no intent could be read. The paths built from the id would then be
    // wrong, which is why some tests check it first.
    QString intentOf(const QString& suggestionId)
    {
        const auto made = read<CommerceIntentResponse>(
            post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + suggestionId));
        return made ? made->intent.id : QString();
    }

    // The ids stay in the order the engine sends them, so comparing two results also notices a
    // reordering.
    QStringList historyIDs()
    {
        QStringList ids;
        if (const auto history = read<PurchaseHistoryResponse>(
                send("GET", QStringLiteral("/api/v1/commerce/history")))) {
            for (const PurchaseHistoryItem& item : history->purchases)
                ids.append(item.id);
        }
        return ids;
    }

    // Reads the first account from the seed file as plain JSON, so the checks see fields as they
    // are written there. If the file or the key is missing, the result is an empty object.
    static QJsonObject seededAccount()
    {
        QFile file(engine::test::demoSeedPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll())[QStringLiteral("accounts")][0].toObject();
    }
};

TEST_F(EngineCardPurchaseTest, EveryCardShownAndAJotBecomeAnIntentWithPicks)
{
    QStringList ids = cards<RackPollResponse>(QStringLiteral("/api/v1/commerce/rack/poll"))
                      + cards<AskPollResponse>(QStringLiteral("/api/v1/commerce/asks/poll"))
                      + cards<RestockPollResponse>(QStringLiteral("/api/v1/commerce/restock/poll"));
    // Nine is the sum over the rack, the asks and the restock reminders; a card added to or
    // removed from the seed changes it.
    ASSERT_EQ(ids.size(), 9);
    const EngineReply jot = post(QStringLiteral("/api/v1/commerce/rack/jot"),
                                 QJsonObject{{"text", "Birthday candles"}, {"source", "buy_bar"}});
    ASSERT_EQ(jot.status, 200);
    // The jotted request joins as the tenth id and must pass the same checks as the seeded cards.
    ids.append(jot.json().value(QStringLiteral("card")).toObject().value(QStringLiteral("suggestion_id")).toString());

    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QString intent = intentOf(id);
        ASSERT_FALSE(intent.isEmpty());
        // Asking again must not make a second intent for the same card.
        EXPECT_EQ(intentOf(id), intent) << "the same card gives the same intent";
        const auto prepared = read<CommercePrepareResponse>(
            post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()));
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->status, CommercePrepareResponse::kStatusReady);
        ASSERT_TRUE(prepared->picks && !prepared->picks->isEmpty());
        const auto picks = read<CommerceIntentPicks>(
            send("GET", QStringLiteral("/api/v1/commerce/intents/%1/picks").arg(intent)));
        // Tests the reply, the optional list and its contents in that order, since first() may not
        // be called on an empty list.
        ASSERT_TRUE(picks && picks->picks && !picks->picks->isEmpty());
        const CommerceBuyerPick& lead = picks->picks->first();
        ASSERT_TRUE(lead.product);
        EXPECT_FALSE(lead.product->title.value_or(QString()).isEmpty());
        EXPECT_FALSE(lead.product->merchantDomain.value_or(QString()).isEmpty());
    }
    // A suggestion id the engine does not know must be refused and not turned into an empty
    // intent.
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/rack-jot-none")).status, 404);
}

// A run the agent works in the user's own browser asks for the signed mandate at its first step; nothing is placed
// or kept in the history until a confirm carries one.
TEST_F(EngineCardPurchaseTest, AnAgentRunOnThisDeviceAsksForTheMandateFirstAndPlacesNothingWithoutIt)
{
    const QString intent = intentOf(QStringLiteral("ask-demo-002"));
    // The intent is prepared before a run is started on it, as in the other run tests here.
    ASSERT_EQ(post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()).status, 200);
    // Taken before the run starts, so the last check compares against the seeded history and not
    // against an assumed empty one.
    const QStringList before = historyIDs();
    // The request tells the engine that an executor is available and that the purchase should be
    // completed; the first step then comes back with the local_executor mechanism.
    const EngineReply started = post(
        QStringLiteral("/api/v1/commerce/runs"),
        QJsonObject{{"intent_id", intent}, {"completion_intent", "complete"}, {"executor_available", true}});
    ASSERT_EQ(started.status, 200);
    const QString run = started.json().value(QStringLiteral("run")).toObject().value(QStringLiteral("id")).toString();
    const auto step = read<CommerceRunStepResponse>(
        post(QStringLiteral("/api/v1/commerce/runs/%1/step").arg(run), QJsonObject()));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->stepKey, "executor_ready");
    EXPECT_EQ(step->mechanism, "local_executor");
    // The terms are what the user signs, so they must already be in the first step and name the
    // product being bought.
    ASSERT_TRUE(step->signingTerms);
    EXPECT_EQ(step->signingTerms->title, "Voltra Nano 65W USB-C GaN Charger");

    // Asking for the status must not move the run on by itself: after six reads it still waits for
    // the user and has no order for the executor.
    for (int poll = 0; poll < 6; ++poll) {
        const auto status = read<CommerceRunStatusResponse>(
            send("GET", QStringLiteral("/api/v1/commerce/runs/%1/diagnostics").arg(run)));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->state, "waiting_for_user") << "the agent waits for the approval";
        EXPECT_FALSE(status->executorOrder);
    }
    // The empty body carries no mandate, so the confirm is refused and the history stays as it was
    // before the run.
    const EngineReply unsigned_ = post(QStringLiteral("/api/v1/commerce/runs/%1/confirm").arg(run), QJsonObject());
    EXPECT_EQ(unsigned_.status, 422);
    EXPECT_EQ(historyIDs(), before);
}

// A restock reminder the sheet reorders through the store's own checkout: the prepare names the Link rail, and the
// run the sheet starts asks the user to confirm the total instead of opening the store.
TEST_F(EngineCardPurchaseTest, ARestockReminderWithAPaymentRouteReachesTheConfirmStep)
{
    const QString intent = intentOf(QStringLiteral("restock-demo-003"));
    // Stops here on an empty id, before it is put into the prepare path.
    ASSERT_FALSE(intent.isEmpty());
    const auto prepared = read<CommercePrepareResponse>(
        post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()));
    ASSERT_TRUE(prepared && prepared->paymentRailSummary);
    EXPECT_EQ(prepared->paymentRailSummary->provider, "ucp_checkout");
    EXPECT_EQ(prepared->purchaseSheet.merchantDomain, "walgreens.com");
    // The run asks for a link and names no executor, yet the first step is a protocol checkout,
    // because the reminder has a payment route of its own.
    const EngineReply started = post(QStringLiteral("/api/v1/commerce/runs"),
                                     QJsonObject{{"intent_id", intent}, {"completion_intent", "link"}});
    ASSERT_EQ(started.status, 200);
    const QString run = started.json().value(QStringLiteral("run")).toObject().value(QStringLiteral("id")).toString();
    const auto step = read<CommerceRunStepResponse>(
        post(QStringLiteral("/api/v1/commerce/runs/%1/step").arg(run), QJsonObject()));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->stepKey, "confirm_total");
    EXPECT_EQ(step->mechanism, "protocol_checkout");
    EXPECT_FALSE(step->openUrl) << "nothing sends the user to the store";
}

// A typed request becomes a product the store carries, with its own page, bought through the agent or on the store's
// page; its row keeps the thing asked for, and the pick speaks of a search just made. A reorder opens the product's
// page. No link the app opens carries an id of the engine's own.
TEST_F(EngineCardPurchaseTest, TypedRequestsAndReordersLeadToProductsAndTheirPages)
{
    // Each row gives what is typed, the thing the card keeps and the product found. Opening words
    // such as "buy" or "get a" are dropped and the first letter becomes a capital: "get a garden
    // hose" is kept as "Garden hose", while "coffee filters size 4" only gains its capital.
    const struct {
        const char* typed;
        const char* thing;
        const char* title;
    } rows[] = {
        {"buy running socks", "Running socks", "Balega Hidden Comfort No-Show Running Socks, 3 pairs"},
        {"coffee filters size 4", "Coffee filters size 4", "Melitta #4 Cone Coffee Filters, Natural Brown, 100 count"},
        {"get a garden hose", "Garden hose", "Amazon Basics Garden Hose"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        const EngineReply jot = post(QStringLiteral("/api/v1/commerce/rack/jot"),
                                     QJsonObject{{"text", row.typed}, {"source", "buy_bar"}});
        const QJsonObject card = jot.json().value("card").toObject();
        EXPECT_EQ(card.value("text").toString(), QString::fromUtf8(row.thing));
        const QString id = card.value("suggestion_id").toString();
        const QString intent = intentOf(id);
        // The prepare comes before the picks are read, as in the app's own order of calls.
        ASSERT_EQ(post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()).status, 200);
        const auto picks = read<CommerceIntentPicks>(
            send("GET", QStringLiteral("/api/v1/commerce/intents/%1/picks").arg(intent)));
        ASSERT_TRUE(picks && picks->picks && !picks->picks->isEmpty());
        const CommerceBuyerPick& lead = picks->picks->first();
        ASSERT_TRUE(lead.product);
        EXPECT_EQ(lead.product->title, QString::fromUtf8(row.title));
        // A missing link becomes an empty URL, which the scheme check below rejects.
        const QUrl page(lead.product->url.value_or(QString()));
        EXPECT_EQ(page.scheme(), "https");
        EXPECT_FALSE(page.hasQuery()) << "a product's page, not a search";
        // The engine's candidate ids start with "cand-", so finding that text would mean one had
        // leaked into a link the user opens.
        EXPECT_FALSE(page.toString().contains("cand-"));
        EXPECT_FALSE(lead.product->checkedAt) << "no price check is claimed for a search just made";
        ASSERT_TRUE(lead.reasons && !lead.reasons->isEmpty());
        // The claim quotes the cleaned-up thing and not the typed words, so it matches the text on
        // the card.
        EXPECT_EQ(lead.reasons->first().claim,
                  QStringLiteral("The closest match for \u201c%1\u201d.").arg(QString::fromUtf8(row.thing)));
        ASSERT_TRUE(lead.route && lead.route->alternatives && !lead.route->alternatives->isEmpty());
        // The agent is the main way to buy, and the plain product link comes first among the
        // alternatives.
        EXPECT_EQ(lead.route->mechanism, "local_executor");
        EXPECT_EQ(lead.route->alternatives->first().mechanism, "product_link");
    }

    // The second half covers a reorder: its run asks for a link, and the first step must open the
    // product's own page.
    const QString intent = intentOf(QStringLiteral("restock-demo-001"));
    ASSERT_EQ(post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()).status, 200);
    const EngineReply started = post(QStringLiteral("/api/v1/commerce/runs"),
                                     QJsonObject{{"intent_id", intent}, {"completion_intent", "link"}});
    const QString run = started.json().value("run").toObject().value("id").toString();
    const auto step = read<CommerceRunStepResponse>(
        post(QStringLiteral("/api/v1/commerce/runs/%1/step").arg(run), QJsonObject()));
    // The link is optional and dereferenced on the next line, so it is asserted along with the
    // step.
    ASSERT_TRUE(step && step->openUrl);
    EXPECT_EQ(*step->openUrl, "https://www.amazon.com/dp/B0CASCAD62");
}

// The demo's asks show every route the app knows, and a store note speaks only of the pick's own store.
TEST_F(EngineCardPurchaseTest, TheSeededAsksCoverEveryRouteAndNotesNameOnlyTheirOwnStore)
{
    const QJsonObject account = seededAccount();
    // Collects the ids of the ask cards first, because the list of purchasable suggestions also
    // holds others and only the asks count towards the routes.
    QSet<QString> askIDs;
    for (const QJsonValue& card : account[QStringLiteral("ask_cards")].toArray())
        askIDs.insert(card[QStringLiteral("suggestion_id")].toString());
    // Gathers store names from both the picks and their offers, so a note that mentions a rival
    // known only from an offer is caught as well.
    QSet<QString> stores;
    QSet<QString> mechanisms;
    QList<QJsonObject> picks;
    for (const QJsonValue& suggestion : account[QStringLiteral("purchasable")].toArray()) {
        for (const QJsonValue& pick : suggestion[QStringLiteral("picks")].toArray()) {
            // The picks are kept for a second pass, since a note can be judged only once the full
            // set of store names is known.
            picks.append(pick.toObject());
            stores.insert(pick[QStringLiteral("product")][QStringLiteral("merchant_name")].toString());
            for (const QJsonValue& offer : pick[QStringLiteral("product")][QStringLiteral("offers")].toArray())
                stores.insert(offer[QStringLiteral("store")].toString());
            if (askIDs.contains(suggestion[QStringLiteral("suggestion_id")].toString()))
                mechanisms.insert(pick[QStringLiteral("route")][QStringLiteral("mechanism")].toString());
        }
    }
    // This is a subset check: the four mechanisms must be there, and others may appear beside
    // them.
    EXPECT_TRUE(
        mechanisms.contains(QSet<QString>{"local_executor", "protocol_checkout", "checkout_link", "product_link"}))
        << QStringList(mechanisms.values()).join(u',').toStdString();
    // A pick or offer without a store name adds an empty string to the set. Any text contains the
    // empty string, so leaving it in would fail the note check below.
    stores.remove(QString());
    for (const QJsonObject& pick : picks) {
        const QString note = pick[QStringLiteral("store_note")].toString();
        const QString own = pick[QStringLiteral("product")][QStringLiteral("merchant_name")].toString();
        for (const QString& store : stores) {
            if (store != own) {
                // The search is for the name as a piece of text, with case respected. A note that
                // mentions its own store passes because that name is skipped above.
                EXPECT_FALSE(note.contains(store))
                    << pick[QStringLiteral("candidate_id")].toString().toStdString() << ": " << note.toStdString();
            }
        }
    }
}

} // namespace
