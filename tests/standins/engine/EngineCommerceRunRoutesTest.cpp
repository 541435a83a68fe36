/*
 * Takes a purchase through the engine the way the app does: a suggestion becomes an intent, the
 * intent is prepared, a run is started from it, stepped and then confirmed. Each stage needs the
 * id returned by an earlier one, so the calls cannot be reordered. Where the store has a protocol
 * checkout, a Link approval has to come between a confirm that waits and the confirm that orders.
 * The approval's expiry follows m_clock, which a test moves forward by hand.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

using engine::test::kDemoEmail;

// The engine in-process with the demo seed and a signed-in demo account.
class EngineCommerceRunRoutesTest : public engine::test::SeededEngine {
protected:
    // Hides the inherited post so that tests can pass a JSON object in braces. With no body given
    // it sends "{}", not an empty request.
    EngineReply post(const QString& path, const QJsonObject& body = {}, bool signedIn = true)
    {
        return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), signedIn);
    }

    // Returns an empty id when the reply does not decode, with the failure already recorded, so
    // callers that build a path from it go on to fail at their own checks.
    QString intentOf(const QString& suggestionId)
    {
        const EngineReply reply = post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + suggestionId);
        EXPECT_EQ(reply.status, 200);
        const auto decoded = CommerceIntentResponse::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << "the app reads it";
        return decoded ? decoded->intent.id : QString();
    }
};

TEST_F(EngineCommerceRunRoutesTest, ASuggestionMakesOneIntentForTheSignedInAccountOnly)
{
    const QString intent = intentOf(QStringLiteral("buy-demo-001"));
    EXPECT_FALSE(intent.isEmpty());
    // Asking again for the same suggestion returns the intent it already has, so a repeated
    // request does not start a second purchase.
    EXPECT_EQ(intentOf(QStringLiteral("buy-demo-001")), intent);
    EXPECT_NE(intentOf(QStringLiteral("buy-demo-002")), intent);
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/no%2Fsuch")).status, 404);
    for (const QString& path :
         {QStringLiteral("/api/v1/commerce/intents/from-suggestion/buy-demo-001"),
          QStringLiteral("/api/v1/commerce/runs"), QStringLiteral("/devices/push/ready-to-pay")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(post(path, {}, false).status, 401);
    }
}

// A database of the schema before the commerce records opens, gains them and keeps its accounts and sessions.
TEST_F(EngineCommerceRunRoutesTest, AnOlderDatabaseGainsTheCommerceTablesOnOpen)
{
    const QString userId = m_service->store().userByEmail(kDemoEmail)->value().id;
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("commerce_records")));

    open();
    auto user = m_service->store().userByEmail(kDemoEmail);
    // Two layers: the outer value says the lookup itself worked, the inner one that it found a
    // user. Both are needed before the id is read.
    ASSERT_TRUE(user.has_value() && user->has_value());
    EXPECT_EQ((*user)->id, userId);
    // The session still signs requests in; the new table starts empty.
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/buy-demo-001")).status, 404);
    seed();
    EXPECT_FALSE(intentOf(QStringLiteral("buy-demo-001")).isEmpty());
}

// A protocol checkout waits for its Link approval: Link asks its user on the spend's page, and only an approval there
// lets the next confirm place the order. A refused or lapsed question leaves the run waiting, with nothing ordered.
TEST_F(EngineCommerceRunRoutesTest, AProtocolRunWaitsForItsLinkApprovalThenPlacesTheOrder)
{
    enum class Answer { approved, refused, abandoned };
    // All three rounds use buy-demo-004, and the approved one comes first. The later runs
    // therefore also show that an approval and order from an earlier run do not carry over to a
    // new run.
    for (const auto& [name, answer] : {std::pair{"approved", Answer::approved}, std::pair{"refused", Answer::refused},
                                       std::pair{"abandoned", Answer::abandoned}}) {
        SCOPED_TRACE(name);
        const QString intent = intentOf(QStringLiteral("buy-demo-004"));
        const auto prepared = CommercePrepareResponse::decode(
            post("/api/v1/commerce/intents/" + intent + "/prepare").json());
        ASSERT_TRUE(prepared.has_value()) << prepared.error().description().toStdString();
        ASSERT_TRUE(prepared->paymentRailSummary);
        EXPECT_EQ(prepared->paymentRailSummary->provider, QStringLiteral("ucp_checkout"));
        EXPECT_TRUE(prepared->paymentRailSummary->safeForConfirm);
        EXPECT_EQ(prepared->paymentRailSummary->mechanism, QStringLiteral("protocol_checkout"));

        const EngineReply started = post(QStringLiteral("/api/v1/commerce/runs"),
                                         {{"intent_id", intent}, {"completion_intent", "link"}});
        const QString run = started.json().value("run").toObject().value("id").toString();
        ASSERT_FALSE(run.isEmpty());
        const QString runs = QStringLiteral("/api/v1/commerce/runs/") + run;
        const auto step = CommerceRunStepResponse::decode(post(runs + "/step").json());
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->state, QStringLiteral("waiting_for_user"));
        EXPECT_EQ(step->mechanism, QStringLiteral("protocol_checkout"));
        EXPECT_FALSE(step->signingTerms);
        // The store's checkout names its total, tax and shipping included, before the order is placed.
        ASSERT_TRUE(step->checkoutTotal);
        EXPECT_GT(step->checkoutTotal->toDouble(), prepared->purchaseSheet.currentPrice.value_or(0));
        EXPECT_EQ(step->checkoutCurrency, QStringLiteral("USD"));

        // Sends the same body every time, so the calls before the approval, after it and after the
        // order differ only in what the engine knows by then.
        const auto confirm = [&] {
            return CommerceRunConfirmResponse::decode(
                post(runs + "/confirm", {{"run_id", run},
                                         {"user_confirmed", true},
                                         {"link_device_id", "3f6d2a9e-8c41-4b7a-9e25-1d0c6b7a5e42"}})
                    .json());
        };
        // Reads the run without confirming it, to check that the stored state agrees with what
        // confirm answered.
        const auto status = [&] {
            return CommerceRunStatusResponse::decode(send("GET", runs + "/diagnostics").json());
        };
        const QStringList pending{QStringLiteral("payment_approval_pending")};
        // An ASSERT in here leaves only the lambda, not the test: the failure is recorded and the
        // round continues after the call.
        const auto expectWaiting = [&] {
            const auto waiting = confirm();
            ASSERT_TRUE(waiting.has_value());
            EXPECT_EQ(waiting->state, QStringLiteral("waiting_for_user"));
            EXPECT_EQ(waiting->blockers, pending);
            EXPECT_FALSE(waiting->settled);
            const auto waitingStatus = status();
            ASSERT_TRUE(waitingStatus.has_value());
            EXPECT_EQ(waitingStatus->state, QStringLiteral("waiting_for_user"));
            EXPECT_EQ(waitingStatus->safetyStatus, pending.first());
            EXPECT_EQ(waitingStatus->diagnostics->blockerCodes, pending);
        };
        expectWaiting();

        const QString spend = runs + "/link-spend";
        EXPECT_EQ(post(spend, {}, false).status, 401);
        EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/runs/no-such-run/link-spend")).status, 404);
        // POST puts the question to Link and returns its page; GET on the same path only reads how
        // the question stands.
        const EngineReply asked = post(spend);
        ASSERT_EQ(asked.status, 200);
        EXPECT_EQ(asked.json().value("status"), "waiting");
        const QUrl page(asked.json().value("url").toString());
        const auto browser = engine::test::linkBrowser(*m_service);
        const QString shown = QString::fromUtf8(browser("GET", page, {}).body);
        // The surrounding tags pin the whole amount: with a total of 12.30, a page showing $12.305
        // or $112.30 would not match.
        EXPECT_TRUE(shown.contains(QStringLiteral("<strong>$") + *step->checkoutTotal + QStringLiteral("</strong>")))
            << "Link asks for the total the checkout showed: " << shown.toStdString();
        EXPECT_EQ(send("GET", spend).json().value("status"), "waiting");
        // Opening the page and reading the status must not count as consent, so a confirm still
        // waits.
        expectWaiting();

        if (answer == Answer::abandoned) {
            // Advances by exactly the lifetime, so the question must already be closed at the
            // limit itself, not just after it.
            m_clock->advance(std::chrono::seconds(m_service->config().linkApprovalLifetime));
            EXPECT_EQ(engine::test::answerLinkSpendPage(browser, page, true), 410) << "too late to approve";
        } else {
            EXPECT_EQ(engine::test::answerLinkSpendPage(browser, page, answer == Answer::approved), 200);
            // Tries to approve after either answer. In the refused round this shows that a refusal
            // cannot be turned into an approval on the same page.
            EXPECT_EQ(engine::test::answerLinkSpendPage(browser, page, true), 409) << "answered once";
        }
        const QString said = send("GET", spend).json().value("status").toString();
        // Refused and expired rounds end here, still waiting; the checks after this need a placed
        // order.
        if (answer != Answer::approved) {
            EXPECT_EQ(said, answer == Answer::refused ? "refused" : "expired");
            expectWaiting();
            continue;
        }
        EXPECT_EQ(said, "approved");
        EXPECT_EQ(post(spend).json().value("status"), "approved") << "an approved spend is not asked again";
        const auto placed = confirm();
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->state, QStringLiteral("order_placed"));
        EXPECT_TRUE(placed->settled);
        EXPECT_EQ(placed->message, QStringLiteral("Order placed."));
        ASSERT_TRUE(placed->order && placed->order->total);
        // The order's total is a number and the checkout's a string, so it is written with two
        // decimals before comparing: 86.4 becomes "86.40".
        EXPECT_EQ(QString::number(*placed->order->total, 'f', 2), *step->checkoutTotal) << "charged what it showed";
        EXPECT_EQ(status()->state, QStringLiteral("order_placed"));
        // Confirming after the order is placed is answered as a repeat, so an app that retries can
        // tell it from a first confirm.
        EXPECT_EQ(confirm()->idempotent, true);
        // A page Link no longer has (asked again since, or never asked) sends the user back to Nembry.
        const HttpResult gone = browser("GET", page.resolved(QUrl(QStringLiteral("/spend/no-such-request"))), {});
        EXPECT_EQ(gone.status, 404);
        EXPECT_TRUE(QString::fromUtf8(gone.body).contains(QStringLiteral("Go back to Nembry")));
    }
}

// A Link run at a store with no checkout of its own hands the product's page and names it a product page, so the app
// never says a cart with the item in it is waiting.
TEST_F(EngineCommerceRunRoutesTest, ALinkRunWithoutTheStoresCheckoutHandsTheProductPageAsOne)
{
    // The intent route takes a restock card's id as well as a buy suggestion's.
    const QString intent = intentOf(QStringLiteral("restock-demo-001"));
    const auto prepared = CommercePrepareResponse::decode(
        post("/api/v1/commerce/intents/" + intent + "/prepare").json());
    ASSERT_TRUE(prepared.has_value()) << prepared.error().description().toStdString();
    EXPECT_FALSE(prepared->paymentRailSummary) << "no Link checkout at this store";

    const EngineReply started = post(QStringLiteral("/api/v1/commerce/runs"),
                                     {{"intent_id", intent}, {"completion_intent", "link"}});
    const QString run = started.json().value("run").toObject().value("id").toString();
    ASSERT_FALSE(run.isEmpty());
    const auto step = CommerceRunStepResponse::decode(post("/api/v1/commerce/runs/" + run + "/step").json());
    ASSERT_TRUE(step.has_value());
    // The run is started with the same "link" completion intent as a protocol run, so the
    // mechanism is what tells the app which kind of page it was handed.
    EXPECT_EQ(step->mechanism, QStringLiteral("product_link"));
    EXPECT_EQ(step->openUrl, QStringLiteral("https://www.amazon.com/dp/B0CASCAD62")) << "the card's own page";
}

} // namespace
