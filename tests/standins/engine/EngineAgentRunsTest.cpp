// The shopping agent's runs on the engine's own clock: a confirmed run goes through the agent's steps to exactly one
// order whether or not anybody asks, and nothing the app or the engine does twice makes a second one.
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "authorization/PurchaseSigningKey.h"
#include "commerce/CommerceCards.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/CommerceUntoldRuns.h"
#include "commerce/PurchaseHistory.h"

#include "InMemoryLoginKeychain.h"

#include <QJsonDocument>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

using namespace std::chrono_literals;

const QString kCharger = QStringLiteral("ask-demo-002");
const QString kAudience = QStringLiteral("https://api.nembry.test");

class EngineAgentRunsTest : public engine::test::SeededEngine {
protected:
    InMemoryLoginKeychain login;

    void SetUp() override
    {
        SeededEngine::SetUp();
        user = m_service->store().userByEmail(engine::test::kDemoEmail)->value().id;
        key.emplace(QUuid::fromString(user), kAudience);
        const auto registration = key->enroll();
        ASSERT_TRUE(registration.has_value());
        ASSERT_TRUE(key->confirmRegistered(registration->enrollment).has_value());
        // The key as the device-key registration leaves it.
        ASSERT_TRUE(
            m_service->store()
                .putCommerceRecord(user, QStringLiteral("purchase_key"), QString(), registration->enrollment.encode())
                .has_value());
    }

    qint64 step() const { return m_service->config().agentStepMs; }

    // Time goes by in the engine's own ticks.
    void pass(qint64 ms)
    {
        for (qint64 gone = 0; gone < ms; gone += 100) {
            m_clock->advance(100ms);
            m_service->tick();
        }
    }

    QString runPath(const QString& suffix = {}) const
    {
        return QStringLiteral("/api/v1/commerce/runs/") + run + suffix;
    }

    // The charger's run, started up to the terms this computer signs.
    void startTheCharger()
    {
        const EngineReply made = post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + kCharger);
        const QString intent = CommerceIntentResponse::decode(made.json())->intent.id;
        ASSERT_EQ(post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()).status, 200);
        const EngineReply started = post(
            QStringLiteral("/api/v1/commerce/runs"),
            QJsonObject{{"intent_id", intent}, {"completion_intent", "complete"}, {"executor_available", true}});
        run = started.json().value(QStringLiteral("run")).toObject().value(QStringLiteral("id")).toString();
        const auto ready = CommerceRunStepResponse::decode(post(runPath("/step"), QJsonObject()).json());
        ASSERT_TRUE(ready && ready->signingTerms);
        terms = *ready->signingTerms;
    }

    // The confirmation of the run with `signedTerms` signed by this computer's key.
    void signConfirmation(const PurchaseTerms& signedTerms)
    {
        const auto mandate = key->signPurchase(signedTerms, QUuid::createUuid(), m_service->nowSeconds());
        ASSERT_TRUE(mandate.has_value());
        confirmBody = QJsonObject{{"run_id", run},
                                  {"user_confirmed", true},
                                  {"signed_payload", mandate->signedPayload},
                                  {"signature", mandate->signature},
                                  {"order_click", true}};
    }

    // The charger's run, signed on this computer, with the user's limit in place of the store's total when one is
    // given: the engine answers that the spend waits for the user in Link.
    void signTheCharger(const std::function<QString(const PurchaseTerms&)>& limit = {})
    {
        ASSERT_NO_FATAL_FAILURE(startTheCharger());
        PurchaseTerms signedTerms = terms;
        if (limit)
            signedTerms.confirmedGrandTotal = limit(terms);
        ASSERT_NO_FATAL_FAILURE(signConfirmation(signedTerms));
        ASSERT_NO_FATAL_FAILURE(expectWaitingForLink());
    }

    void expectWaitingForLink()
    {
        const auto waiting = confirm();
        ASSERT_TRUE(waiting.has_value());
        EXPECT_EQ(waiting->state, QStringLiteral("waiting_for_user"));
        EXPECT_EQ(waiting->blockers, QStringList{QStringLiteral("payment_approval_pending")});
        const auto polled = status();
        ASSERT_TRUE(polled);
        EXPECT_EQ(polled->state, QStringLiteral("waiting_for_user"));
        EXPECT_EQ(polled->safetyStatus, QStringLiteral("payment_approval_pending"));
    }

    // The agent asks Link for the spend; the page where the user answers it.
    QUrl askForTheSpend()
    {
        const EngineReply asked = post(runPath("/link-spend"), QJsonObject());
        EXPECT_EQ(asked.json().value("status"), "waiting");
        return QUrl(asked.json().value("url").toString());
    }

    // Signed, and the spend approved on Link's page: the engine's clock hands the run to the agent.
    void confirmTheCharger()
    {
        ASSERT_NO_FATAL_FAILURE(signTheCharger());
        const QUrl page = askForTheSpend();
        ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(*m_service), page, true), 200);
        m_service->tick();
        const auto queued = status();
        ASSERT_TRUE(queued);
        EXPECT_EQ(queued->safetyStatus, QStringLiteral("executor_queued"));
    }

    std::optional<CommerceRunConfirmResponse> confirm(const QByteArray& idempotencyKey = {})
    {
        EngineRequest r;
        r.method = "POST";
        r.path = runPath("/confirm");
        r.body = QJsonDocument(confirmBody).toJson(QJsonDocument::Compact);
        r.headers.insert("authorization", "Bearer " + m_access.toLatin1());
        if (!idempotencyKey.isEmpty())
            r.headers.insert("idempotency-key", idempotencyKey);
        const EngineReply reply = m_service->handle(r);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        auto decoded = CommerceRunConfirmResponse::decode(reply.json());
        return decoded ? std::optional(*decoded) : std::nullopt;
    }

    std::optional<CommerceRunStatusResponse> status()
    {
        auto decoded = CommerceRunStatusResponse::decode(send("GET", runPath("/diagnostics")).json());
        return decoded ? std::optional(*decoded) : std::nullopt;
    }

    qsizetype orders() { return m_service->store().commerceRecords(user, QStringLiteral("order"))->size(); }

    QList<PurchaseHistoryItem> history()
    {
        const auto page = PurchaseHistoryResponse::decode(
            send("GET", QStringLiteral("/api/v1/commerce/history")).json());
        return page ? page->purchases : QList<PurchaseHistoryItem>();
    }

    QString user;
    std::optional<PurchaseSigningKey> key;
    QString run;
    PurchaseTerms terms; // as the run step sent them
    QJsonObject confirmBody;
};

// Nobody polls: the agent's steps and the order come by the clock alone, and a poll reads what is there.
TEST_F(EngineAgentRunsTest, AConfirmedRunNobodyPollsBecomesExactlyOneOrder)
{
    ASSERT_NO_FATAL_FAILURE(confirmTheCharger());
    const qsizetype purchasesBefore = history().size();

    // However often the app asks, time stands still for the run.
    for (int poll = 0; poll < 5; ++poll) {
        const auto polled = status();
        ASSERT_TRUE(polled);
        EXPECT_EQ(polled->state, QStringLiteral("running"));
        EXPECT_TRUE(polled->progressSteps.value_or(QList<ExecutorProgressStep>()).isEmpty());
    }
    // One step per step of the clock: opening, in the cart, address, card, then the order.
    const QStringList kinds{"opening", "in_cart", "address_filled", "card_filled"};
    for (qsizetype taken = 1; taken <= kinds.size(); ++taken) {
        pass(step());
        const auto polled = status();
        ASSERT_TRUE(polled);
        EXPECT_EQ(polled->progressSteps->size(), taken);
        EXPECT_EQ(polled->progressSteps->last().kind, kinds.at(taken - 1));
        EXPECT_FALSE(polled->executorOrder);
    }
    EXPECT_EQ(orders(), 0);
    pass(step());
    EXPECT_EQ(orders(), 1);

    const auto placed = status();
    ASSERT_TRUE(placed && placed->executorOrder);
    EXPECT_EQ(placed->state, QStringLiteral("order_placed"));
    EXPECT_EQ(placed->executorOrder->total, QStringLiteral("43.19")) << "the charge with tax";
    EXPECT_EQ(placed->progressSteps->last().kind, QStringLiteral("stopped"));

    // The history shows what was charged, as an order Nembry placed; the ask says it was bought.
    const QList<PurchaseHistoryItem> after = history();
    ASSERT_EQ(after.size(), purchasesBefore + 1);
    const auto bought = std::ranges::find(after, QStringLiteral("purchase-") + run, &PurchaseHistoryItem::id);
    ASSERT_NE(bought, after.end());
    EXPECT_EQ(bought->price, 43.19);
    EXPECT_EQ(bought->source, QStringLiteral("nembry"));
    const auto asks = AskPollResponse::decode(post(QStringLiteral("/api/v1/commerce/asks/poll"), QJsonObject()).json());
    ASSERT_TRUE(asks);
    const auto ask = std::ranges::find(asks->cards, kCharger, &AskCard::suggestionId);
    ASSERT_NE(ask, asks->cards.end());
    ASSERT_TRUE(ask->order);
    EXPECT_EQ(ask->order->total, QStringLiteral("43.19"));
    EXPECT_EQ(ask->order->orderedAtMs, m_clock->now().toMSecsSinceEpoch());
}

// Polls, replays of the confirm (with and without an Idempotency-Key) and restarts of the engine, before and after the
// order, leave one order, one purchase and one confirmed run.
TEST_F(EngineAgentRunsTest, NothingDoneTwiceAddsASecondOrder)
{
    ASSERT_NO_FATAL_FAILURE(confirmTheCharger());
    const qsizetype purchasesBefore = history().size();
    pass(step() * 2);

    // The engine stops mid-run and starts again on its database: the run goes on from where it stood.
    open();
    EXPECT_EQ(status()->progressSteps->size(), 2);
    for (const QByteArray& idempotencyKey : {QByteArray(), QByteArray("confirm-1"), QByteArray("confirm-1")}) {
        const auto again = confirm(idempotencyKey);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->safetyStatus, QStringLiteral("executor_queued"));
    }
    pass(step() * 3);
    EXPECT_EQ(orders(), 1);

    // After the order: polls, replays, restarts and a long time change nothing.
    for (int round = 0; round < 3; ++round) {
        open();
        pass(step() * 4);
        EXPECT_EQ(status()->state, QStringLiteral("order_placed"));
        EXPECT_TRUE(confirm(QByteArray("confirm-") + QByteArray::number(round)).has_value());
    }
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(history().size(), purchasesBefore + 1);
    const auto runs = m_service->store().commerceRecords(user, QStringLiteral("run"));
    ASSERT_TRUE(runs.has_value());
    EXPECT_EQ(std::ranges::count_if(*runs, [](const QJsonObject& r) { return r.contains("confirm_reply"); }), 1);
}

// A signed run waits for its spend in Link, however long and however often the app confirms again; only the spend
// approved on Link's page lets the agent order it, once. A refused or unanswered spend ends the run with no order.
TEST_F(EngineAgentRunsTest, ASignedRunIsOrderedOnlyOnceItsSpendIsApprovedInLink)
{
    enum class Answer { approved, refused, unanswered };
    struct Case {
        const char* name;
        Answer answer;
        const char* status; // what Link says of the spend afterwards
        qsizetype orders;
        const char* blocker; // why the run ended, or nothing
    };
    for (const Case& c : {Case{"approved", Answer::approved, "approved", 1, ""},
                          Case{"refused", Answer::refused, "refused", 0, "spend_request_denied"},
                          Case{"unanswered", Answer::unanswered, "expired", 0, "spend_request_expired"}}) {
        SCOPED_TRACE(c.name);
        const qsizetype before = orders();
        ASSERT_NO_FATAL_FAILURE(signTheCharger());
        pass(step() * 10);
        EXPECT_EQ(orders(), before) << "time alone orders nothing while Link waits";
        const QUrl page = askForTheSpend();
        ASSERT_NO_FATAL_FAILURE(expectWaitingForLink());
        const auto browser = engine::test::linkBrowser(*m_service);
        if (c.answer == Answer::unanswered)
            m_clock->advance(std::chrono::seconds(m_service->config().linkApprovalLifetime));
        else
            ASSERT_EQ(engine::test::answerLinkSpendPage(browser, page, c.answer == Answer::approved), 200);
        pass(step() * 10);
        // Replays of the confirm, before and after the run ended, with and without an Idempotency-Key.
        for (const QByteArray& idempotencyKey : {QByteArray(), QByteArray(c.name), QByteArray(c.name)}) {
            const auto again = confirm(idempotencyKey);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->blockers.isEmpty(), c.answer == Answer::approved);
        }
        pass(step() * 10);
        EXPECT_EQ(orders(), before + c.orders);
        EXPECT_EQ(post(runPath("/link-spend"), QJsonObject()).json().value("status"), c.status)
            << "the spend is not asked again";
        const auto ended = status();
        ASSERT_TRUE(ended);
        if (c.answer == Answer::approved) {
            EXPECT_EQ(ended->state, QStringLiteral("order_placed"));
            continue;
        }
        EXPECT_EQ(ended->state, QStringLiteral("blocked"));
        EXPECT_EQ(ended->diagnostics->blockerCodes, QStringList{QString::fromLatin1(c.blocker)});
        const auto refused = confirm();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->state, QStringLiteral("blocked"));
        EXPECT_EQ(refused->blockers, QStringList{QString::fromLatin1(c.blocker)});
    }
}

// A run the agent starts before the approval fills the cart by the clock, then waits for the signed mandate; time
// alone never orders it.
TEST_F(EngineAgentRunsTest, ARunBeforeItsApprovalFillsTheCartByTheClockAndWaits)
{
    const QString intent = CommerceIntentResponse::decode(
                               post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + kCharger).json())
                               ->intent.id;
    ASSERT_EQ(post(QStringLiteral("/api/v1/commerce/intents/%1/prepare").arg(intent), QJsonObject()).status, 200);
    run = post(QStringLiteral("/api/v1/commerce/runs"),
               QJsonObject{{"intent_id", intent}, {"completion_intent", "complete"}})
              .json()
              .value(QStringLiteral("run"))
              .toObject()
              .value(QStringLiteral("id"))
              .toString();
    ASSERT_EQ(post(runPath("/step"), QJsonObject{{"start_executor", true}}).status, 200);
    EXPECT_EQ(status()->safetyStatus, QStringLiteral("executor_running"));
    pass(step() * 4);
    EXPECT_EQ(status()->state, QStringLiteral("waiting_for_user"));
    EXPECT_EQ(CommerceRunStepResponse::decode(post(runPath("/step"), QJsonObject()).json())->stepKey,
              QStringLiteral("executor_ready"));
    pass(step() * 10);
    EXPECT_EQ(status()->state, QStringLiteral("waiting_for_user"));
    EXPECT_EQ(orders(), 0);
}

// Link is asked for the spend the user signed for, tax and shipping included, and the agent places no order above it:
// a limit under the store's total ends the run blocked with nothing ordered.
TEST_F(EngineAgentRunsTest, LinkIsAskedForTheSignedLimitAndNoOrderGoesAboveIt)
{
    struct Case {
        const char* name;
        std::function<QString(const PurchaseTerms&)> limit; // none: the store's total as sent
        bool ordered;
    };
    const auto whole = [](double amount) { return QString::number(qint64(amount)) + QStringLiteral(".00"); };
    for (const Case& c : {
             Case{"the store's total", {}, true},
             Case{"a limit above it",
                  [&](const PurchaseTerms& t) { return whole(t.confirmedGrandTotal.toDouble() + 10); }, true},
             Case{"a limit under it, over the item",
                  [&](const PurchaseTerms& t) { return whole(std::ceil(t.confirmedTotal.toDouble())); }, false},
         }) {
        SCOPED_TRACE(c.name);
        const qsizetype before = orders();
        ASSERT_NO_FATAL_FAILURE(signTheCharger(c.limit));
        const QString approved = c.limit ? c.limit(terms) : terms.confirmedGrandTotal;
        if (!c.ordered) {
            ASSERT_LT(approved.toDouble(), terms.confirmedGrandTotal.toDouble()) << "the case needs a lower limit";
        }

        const QUrl page = askForTheSpend();
        const auto browser = engine::test::linkBrowser(*m_service);
        const QString shown = QString::fromUtf8(browser("GET", page, {}).body);
        EXPECT_TRUE(shown.contains(QStringLiteral("Up to $") + approved)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("tax and shipping included"))) << shown.toStdString();
        const auto asked = m_service->store().latestLinkApproval(user, LinkApprovalRow::Kind::spend, run);
        ASSERT_TRUE(asked && *asked);
        EXPECT_EQ((*asked)->detail.value("amount").toString(), approved);

        ASSERT_EQ(engine::test::answerLinkSpendPage(browser, page, true), 200);
        pass(step() * 10);
        EXPECT_EQ(orders(), before + (c.ordered ? 1 : 0));
        const auto ended = status();
        ASSERT_TRUE(ended);
        if (c.ordered) {
            EXPECT_EQ(ended->state, QStringLiteral("order_placed"));
            EXPECT_EQ(ended->executorOrder->total, terms.confirmedGrandTotal) << "the store charged its own total";
            continue;
        }
        EXPECT_EQ(ended->state, QStringLiteral("blocked"));
        EXPECT_EQ(ended->diagnostics->blockerCodes, QStringList{QStringLiteral("total_changed")});
        EXPECT_FALSE(ended->executorOrder);
        ASSERT_TRUE(ended->progressSteps && !ended->progressSteps->isEmpty());
        const ExecutorProgressStep& stop = ended->progressSteps->last();
        EXPECT_EQ(stop.kind, QStringLiteral("stopped"));
        EXPECT_EQ(stop.facts.value(QStringLiteral("total")), terms.confirmedGrandTotal);
        EXPECT_EQ(stop.facts.value(QStringLiteral("cap")), approved);
        const auto replayed = confirm();
        ASSERT_TRUE(replayed);
        EXPECT_EQ(replayed->state, QStringLiteral("blocked"));
        EXPECT_EQ(replayed->blockers, QStringList{QStringLiteral("total_changed")});
        pass(step() * 10);
        EXPECT_EQ(orders(), before) << "time alone never orders it";
    }
}

// The engine's records started over: a run it does not hold is answered 404 wherever the app asks after it, and a
// mandate signed with a key it holds no registration of asks for the device's signature, so that the computer
// registers its key again instead of meeting a refusal it can do nothing about.
TEST_F(EngineAgentRunsTest, AfterAStartOverAnUnknownRunIsNotFoundAndAnUnregisteredKeyIsAskedFor)
{
    run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(send("GET", runPath("/diagnostics")).status, 404);
    EXPECT_EQ(post(runPath("/link-spend"), QJsonObject()).status, 404);

    ASSERT_TRUE(
        m_service->store().replaceCommerceRecords(user, QStringLiteral("purchase_key"), QStringLiteral("id"), {}));
    ASSERT_NO_FATAL_FAILURE(startTheCharger());
    ASSERT_NO_FATAL_FAILURE(signConfirmation(terms));
    const EngineReply refused = post(runPath("/confirm"), confirmBody);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.json().value(QStringLiteral("detail")).toString(), QStringLiteral("device signature required"));
    EXPECT_EQ(orders(), 0);
}

// Each computer on the account keeps its own key: another computer's registration leaves this one signing, and a key a
// later registration named as the one it replaces is refused as no longer registered, so that the computer replaces
// it rather than meeting a refusal it can do nothing about.
TEST_F(EngineAgentRunsTest, EachComputersKeySignsUntilAnotherRegistrationReplacesIt)
{
    EngineStore& store = m_service->store();
    const qint64 now = m_service->nowSeconds();
    const auto registerKey = [&](const PurchaseKeyEnrollment& enrollment, const QStringList& replaces) {
        const QString device = enrollment.deviceID.toString(QUuid::WithoutBraces);
        const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(store.createSession(session, user, now));
        ASSERT_TRUE(store.registerDeviceKey(user, device, QString::fromLatin1(enrollment.publicKey.toBase64()),
                                            replaces, session, now));
        ASSERT_TRUE(store.putCommerceRecord(user, QStringLiteral("purchase_key"), device, enrollment.encode()));
    };
    const PurchaseKeyEnrollment mine = key->localEnrollment().value().value();
    ASSERT_NO_FATAL_FAILURE(registerKey(mine, {}));
    const PurchaseSigningKey other(QUuid::fromString(user), kAudience,
                                   PurchaseKeyHardware::live(PurchaseSigningKey::service, QStringLiteral("other")));
    ASSERT_NO_FATAL_FAILURE(registerKey(other.enroll().value().enrollment, {}));
    ASSERT_NO_FATAL_FAILURE(signTheCharger());

    const PurchaseSigningKey replacing(QUuid::fromString(user), kAudience,
                                       PurchaseKeyHardware::live(PurchaseSigningKey::service, QStringLiteral("third")));
    ASSERT_NO_FATAL_FAILURE(
        registerKey(replacing.enroll().value().enrollment, {mine.deviceID.toString(QUuid::WithoutBraces)}));
    ASSERT_NO_FATAL_FAILURE(startTheCharger());
    ASSERT_NO_FATAL_FAILURE(signConfirmation(terms));
    const EngineReply refused = post(runPath("/confirm"), confirmBody);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.json().value(QStringLiteral("detail")).toString(), QStringLiteral("invalid device signature"));
}

// The computer that approved a run hears of it at start until it says it told its user: only its own key's runs, each
// with the terms it signed, and none once told.
TEST_F(EngineAgentRunsTest, TheApprovingComputerHearsOfEachRunUntilItSaysItToldItsUser)
{
    const QString device = key->localEnrollment()->value().deviceID.toString(QUuid::WithoutBraces);
    const auto untold = [&](const QString& asking) {
        const EngineReply reply = post(QStringLiteral("/api/v1/commerce/runs/untold"),
                                       QJsonObject{{"device_id", asking}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const auto decoded = CommerceUntoldRuns::decode(reply.json());
        EXPECT_TRUE(decoded.has_value());
        return decoded ? decoded->runs : QList<CommerceUntoldRun>();
    };
    EXPECT_TRUE(untold(device).isEmpty()) << "nothing approved yet";

    ASSERT_NO_FATAL_FAILURE(signTheCharger([](const PurchaseTerms&) { return QStringLiteral("50.00"); }));
    const QList<CommerceUntoldRun> listed = untold(device.toUpper());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().runID, run);
    EXPECT_EQ(listed.first().suggestionID, kCharger);
    EXPECT_EQ(listed.first().terms.confirmedGrandTotal, QStringLiteral("50.00")) << "the spend the user approved";
    EXPECT_EQ(listed.first().terms.title, terms.title);
    EXPECT_EQ(listed.first().approvedAtMs, m_clock->now().toMSecsSinceEpoch());
    EXPECT_TRUE(untold(QUuid::createUuid().toString(QUuid::WithoutBraces)).isEmpty()) << "another computer's";
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/runs/untold"), QJsonObject()).status, 422);

    // Still listed after the order is placed, until the computer says it told it; then never again.
    const QUrl page = askForTheSpend();
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(*m_service), page, true), 200);
    pass(step() * 6);
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(untold(device).size(), 1);
    for (int times = 0; times < 2; ++times)
        EXPECT_EQ(post(runPath("/told"), QJsonObject()).status, 200);
    EXPECT_TRUE(untold(device).isEmpty());
    EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/runs/no-such-run/told"), QJsonObject()).status, 404);
}

} // namespace
