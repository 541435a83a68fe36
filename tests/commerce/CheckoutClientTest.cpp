/*
 * Checks the client's commerce calls from request to completion, and the tracker that counts
 * prepares and remembers their replies. A test calls the client, the fake network records the
 * request, the test answers or fails it, and settle lets the completion run before results are
 * checked. Client, network, tracker and log are shared within a test, so loops clear the log and
 * the Seen record between rounds. Session switches made while a reply is being handled show what
 * is withheld from the caller. The tracker tests use no network and feed it decoded replies
 * directly.
 */
#include "session/HookedClientFixture.h"

#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "purchases/PurchaseLinkDelivery.h"

#include "FakePipeline.h"
#include "JsonText.h"
#include "QtPrinters.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceBasketLink.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRun.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

// Shared by the intent reply and the prepare reply. It has to decode as an intent, because the
// tests expect both replies to reach their completion with a value.
const char* const kIntentJson = R"({"id":"i1","source_platform":"overlay","product_query":"mug","quantity":1,
    "status":"new","confidence":0.9,"source_excerpt":"a mug"})";

QJsonObject intentReply()
{
    return {{"intent", jsonObject(kIntentJson)}};
}

// An empty sheet candidate leaves its key out of the sheet instead of sending an empty string.
// That is how the tracker tests get a reply that names no candidate at all.
QJsonObject prepareReply(const QJsonArray& picks, const QString& sheetCandidate = {})
{
    QJsonObject sheet = jsonObject(R"({"product_name":"Mug","merchant_name":"Shop","merchant_domain":"shop.test",
        "quantity":1,"confidence":0.9,"reason":"","requires_revalidation":false,"checkout_plan":[]})");
    if (!sheetCandidate.isEmpty())
        sheet["selected_product_candidate_id"] = sheetCandidate;
    return {{"intent", jsonObject(kIntentJson)},
            {"status", "ready"},
            {"purchase_sheet", sheet},
            {"warnings", QJsonArray{}},
            {"picks", picks}};
}

// A null candidate omits the id, while "" sends an empty one. The tracker treats the two
// differently: without an id it turns to the sheet's candidate, but an empty id is taken as it is.
QJsonObject pick(const char* candidate, bool prepared)
{
    QJsonObject p{{"prepared", prepared}};
    if (candidate)
        p["candidate_id"] = candidate;
    return p;
}

// Replies for the run calls. Each must decode, since the table of replies below expects a value
// from every one of them and no failure line.
const QJsonObject kRunReply = jsonObject(
    R"({"run":{"id":"r1","intent_id":"i1","state":"running","safety_status":"ok"}})");
const QJsonObject kStepReply = jsonObject(R"({"run_id":"r1","state":"running","step_key":"cart_preparing","message":"",
    "requires_user":false})");
const QJsonObject kStatusReply = jsonObject(R"({"state":"running","safety_status":"executor_running"})");
const QJsonObject kConfirmReply = jsonObject(
    R"({"run_id":"r1","state":"running","step_key":"executor_queued","message":"",
    "requires_user":false,"settled":false,"blockers":[],"safety_status":"executor_queued"})");

// Only the id is filled in, because the request for an intent is checked by its path and an empty
// body.
Suggestion suggestion(const QString& id)
{
    Suggestion s;
    s.id = id;
    return s;
}

// Both strings are fixed and are not verified as a signature here. The confirm row only checks
// that they arrive in the body unchanged.
SignedPurchaseMandate mandate()
{
    return {QStringLiteral("{\"purpose\":\"x\"}"), QStringLiteral("c2lnbmF0dXJl")};
}

// What one call's completion saw.
struct Seen {
    // Counted and not just flagged, so that a completion running twice fails a test as surely as
    // one that doesn't run.
    int calls = 0;
    bool value = false;
    std::optional<qint64> sent;
    std::optional<RequestError> error;

    // Makes a completion for calls that hand on a value or nothing. It captures this object by
    // address, so the Seen has to outlive the call that it is passed to.
    template <class T>
    auto reply()
    {
        return [this](std::optional<T> r) {
            ++calls;
            value = r.has_value();
        };
    }
    // Makes a completion for calls that also hand on their error. A success leaves the error field
    // untouched, so a Seen that is used again must be reset first or it will still hold the
    // previous error.
    template <class T>
    auto outcome()
    {
        return [this](RequestOutcome<T> o) {
            ++calls;
            value = o.has_value();
            if (!o)
                error = o.error();
        };
    }
};

// A connected, signed-in client over a fake network with a tracker of its own. The session seam lets a test change
// the session right after one particular read.
class CheckoutClientTest : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;
    CommercePrepareTracker tracker;

    void SetUp() override
    {
        // The base sets up the client that the next two lines use, so it must run first. The fake
        // network attaches itself to that client before any test can send something.
        HookedClientFixture::SetUp();
        client->setPrepareTracker(&tracker);
        net = std::make_unique<FakePipeline>(*client);
    }

    // The failure lines of these endpoints in the API log.
    QStringList failureLines() const
    {
        // Only lines with these prefixes count, so unrelated log output can't upset a test. The
        // confirm prefix is listed although the client's confirm call is expected to log nothing,
        // because that is how an unwanted line would be noticed.
        static const QStringList prefixes = {
            "Commerce intent error: ",  "Commerce prepare error: ",      "Buyer picks poll error: ",
            "Buyer refine error: ",     "Buyer not-this error: ",        "Buyer pick detail error: ",
            "Commerce run error: ",     "Commerce step error: ",         "Commerce run status error: ",
            "Commerce confirm error: ", "Commerce basket links error: ", "Ready-to-pay push error: "};
        QStringList out;
        for (const QString& line : log.messages()) {
            if (std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return line.startsWith(p); }))
                out.append(line);
        }
        return out;
    }
};

// Each row makes one call and compares the request that the fake network recorded. Nothing is
// answered and most completions are left empty, since only the outgoing side matters here.
TEST_F(CheckoutClientTest, EveryOperationSendsItsMethodPathBodyTimeoutAndResendFlag)
{
    // The empty selected pick is present and is sent as "". In the bare page below it is absent,
    // so its key is left out, whereas an empty list of picks is still sent as an empty array.
    const BuyerPageContext page{QStringLiteral("picks"), {QStringLiteral("p1"), QStringLiteral("p2")}, QString()};
    const BuyerPageContext bare{QStringLiteral("detail"), {}, std::nullopt};
    const QJsonObject pageJson{{"screen", "picks"}, {"pick_ids", QJsonArray{"p1", "p2"}}, {"selected_pick", ""}};
    const QJsonObject bareJson{{"screen", "detail"}, {"pick_ids", QJsonArray{}}};

    // Handles: trimmed, blanks dropped, 321 scalars dropped (320 kept, though twice as many UTF-16 units), then cut to
    // 32 in order.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QStringList handles{QStringLiteral(" +1 555 0100\n"), QStringLiteral(""), QStringLiteral(" \t "),
                        emoji.repeated(321), emoji.repeated(320)};
    QJsonArray kept{"+1 555 0100", emoji.repeated(320)};
    // Two handles are kept already, the phone number and the 320 emoji. So h0 to h29 fill the list
    // up to 32, and h30 to h39 are passed in but expected to be cut off.
    for (int i = 0; i < 40; ++i) {
        handles.append(QStringLiteral("h%1@mail.test").arg(i));
        if (kept.size() < 32)
            kept.append(QStringLiteral("h%1@mail.test").arg(i));
    }

    struct Row {
        const char* name;
        std::function<void(EngineClient&)> call;
        const char* method;
        QString target;
        // No value means a request without a body, as for the GET rows. An empty object is
        // different: a POST with nothing to say still sends one.
        std::optional<QJsonObject> body;
        RequestTimeout timeout;
        // Whether the client may send the request again after a time-out. Refine turns, not-this,
        // and the ready-to-pay push expect false, so a slow answer doesn't make them go out twice.
        bool resent;
    };
    // Reserved characters in ids must be encoded or they would change the path: s/1?x becomes
    // s%2F1%3Fx, and the product key a+b c becomes a%2Bb%20c. Empty optional values are not
    // treated alike. An empty candidate or domain is dropped from the body, but an empty device id
    // in a confirm is sent. Likewise, prepare leaves out executor_available when it is false,
    // while starting a run sends false.
    const QList<Row> rows = {
        {"create intent, id with / and ?", [](EngineClient& c) { c.createIntent(suggestion("s/1?x"), {}); }, "POST",
         "/api/v1/commerce/intents/from-suggestion/s%2F1%3Fx", QJsonObject{}, RequestTimeout::s10, true},
        {"prepare with nothing set",
         [](EngineClient& c) { c.prepareIntent("i1", false, std::nullopt, std::nullopt, {}); }, "POST",
         "/api/v1/commerce/intents/i1/prepare", QJsonObject{}, RequestTimeout::s30, true},
        {"prepare with empty candidate and domain", [](EngineClient& c) { c.prepareIntent("i1", true, "", "", {}); },
         "POST", "/api/v1/commerce/intents/i1/prepare", QJsonObject{{"executor_available", true}}, RequestTimeout::s30,
         true},
        {"prepare with everything", [](EngineClient& c) { c.prepareIntent("i/1", true, "c1", "shop.test", {}); },
         "POST", "/api/v1/commerce/intents/i%2F1/prepare",
         QJsonObject{{"executor_available", true},
                     {"selected_product_candidate_id", "c1"},
                     {"selected_merchant_domain", "shop.test"}},
         RequestTimeout::s30, true},
        {"picks", [](EngineClient& c) { c.fetchIntentPicks("i?1", {}); }, "GET", "/api/v1/commerce/intents/i%3F1/picks",
         std::nullopt, RequestTimeout::s10, false},
        {"message turn without text", [&](EngineClient& c) { c.refineIntent("i1", BuyerMessageTurn{}, page, {}); },
         "POST", "/api/v1/commerce/intents/i1/refine",
         QJsonObject{{"page", pageJson}, {"supports_rejudge", true}, {"message", ""}}, RequestTimeout::s30, false},
        {"answer turn", [&](EngineClient& c) { c.refineIntent("i1", BuyerAnswerTurn{2}, bare, {}); }, "POST",
         "/api/v1/commerce/intents/i1/refine",
         QJsonObject{{"page", bareJson}, {"supports_rejudge", true}, {"answer", QJsonObject{{"option", 2}}}},
         RequestTimeout::s30, false},
        {"not this", [&](EngineClient& c) { c.refineNotThis("i1", "p1", "too big", true, page, {}); }, "POST",
         "/api/v1/commerce/intents/i1/refine",
         QJsonObject{{"page", pageJson},
                     {"not_this", QJsonObject{{"pick_id", "p1"}, {"reason", "too big"}, {"undo", true}}}},
         RequestTimeout::s30, false},
        {"pick detail", [](EngineClient& c) { c.fetchPickDetail("/api/v1/commerce/picks/p1/detail", {}); }, "GET",
         "/api/v1/commerce/picks/p1/detail", std::nullopt, RequestTimeout::s60, false},
        {"price history", [](EngineClient& c) { c.fetchPriceHistory("a+b c", {}); }, "GET",
         "/api/v1/commerce/price-history?product_key=a%2Bb%20c", std::nullopt, RequestTimeout::s10, true},
        {"link run, empty expected id",
         [](EngineClient& c) { c.startCommerceRun("i1", false, false, {}, "link", false, "", {}, {}); }, "POST",
         "/api/v1/commerce/runs",
         QJsonObject{{"intent_id", "i1"},
                     {"use_saved_address", false},
                     {"prefer_shop_pay", false},
                     {"discount_codes", QJsonArray{}},
                     {"completion_intent", "link"},
                     {"executor_available", false}},
         RequestTimeout::s10, true},
        {"complete run with a code and an expected id",
         [](EngineClient& c) { c.startCommerceRun("i1", true, true, {"SAVE10"}, "complete", true, "c1", {}, {}); },
         "POST", "/api/v1/commerce/runs",
         QJsonObject{{"intent_id", "i1"},
                     {"use_saved_address", true},
                     {"prefer_shop_pay", true},
                     {"discount_codes", QJsonArray{"SAVE10"}},
                     {"completion_intent", "complete"},
                     {"executor_available", true},
                     {"expected_candidate_id", "c1"}},
         RequestTimeout::s10, true},
        {"step with the caller's body",
         [](EngineClient& c) {
             // Given a JSON object, the call forwards it unchanged. The next row passes a list of
             // handles instead, and there the client builds the body itself and filters the
             // handles.
             c.stepCommerceRun("r/1", QJsonObject{{"start_executor", true}}, {});
         },
         "POST", "/api/v1/commerce/runs/r%2F1/step", QJsonObject{{"start_executor", true}}, RequestTimeout::s10, true},
        {"step for a purchase link", [&](EngineClient& c) { c.stepCommerceRun("r1", handles, {}); }, "POST",
         "/api/v1/commerce/runs/r1/step", QJsonObject{{"want_go_link", true}, {"own_handles", kept}},
         RequestTimeout::s10, true},
        {"status", [](EngineClient& c) { c.fetchCommerceRunStatus("r1", {}); }, "GET",
         "/api/v1/commerce/runs/r1/diagnostics", std::nullopt, RequestTimeout::s3, true},
        {"confirm without a mandate, empty device",
         [](EngineClient& c) { c.confirmCommerceRun("r1", "", std::nullopt, {}); }, "POST",
         "/api/v1/commerce/runs/r1/confirm",
         QJsonObject{{"run_id", "r1"}, {"user_confirmed", true}, {"link_device_id", ""}}, RequestTimeout::s10, true},
        {"confirm with a mandate", [](EngineClient& c) { c.confirmCommerceRun("r1", std::nullopt, mandate(), {}); },
         "POST", "/api/v1/commerce/runs/r1/confirm",
         QJsonObject{{"run_id", "r1"},
                     {"user_confirmed", true},
                     {"signed_payload", mandate().signedPayload},
                     {"signature", mandate().signature},
                     {"order_click", true}},
         RequestTimeout::s10, true},
        {"basket links",
         [](EngineClient& c) {
             c.fetchBasketLinks({"r1", "r2"}, true, {});
         },
         "POST", "/api/v1/commerce/baskets/links",
         QJsonObject{{"run_ids", QJsonArray{"r1", "r2"}}, {"want_go_links", true}}, RequestTimeout::s30, true},
        {"ready to pay", [](EngineClient& c) { c.pushReadyToPay("r1", {}); }, "POST", "/devices/push/ready-to-pay",
         QJsonObject{{"run_id", "r1"}}, RequestTimeout::s10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Calls pile up in the network over the whole table because none is answered. Requiring
        // exactly one more than before proves that the last entry belongs to this row.
        const qsizetype before = net->calls().size();
        row.call(*client);
        const QList<FakePipeline::Call> calls = net->calls();
        ASSERT_EQ(calls.size(), before + 1);
        const FakePipeline::Call& sent = calls.last();
        EXPECT_EQ(sent.method, QByteArray(row.method));
        EXPECT_EQ(sent.target, row.target);
        EXPECT_EQ(sent.body, row.body);
        EXPECT_EQ(sent.timeout, row.timeout);
        EXPECT_EQ(sent.retryOnTimeout, row.resent);
        // Only a POST that may go out twice names its logical request.
        EXPECT_EQ(!sent.idempotencyKey.isEmpty(), sent.method == "POST" && row.resent);
    }
    // With the link not wanted, no fields are produced even though a handle is given, so handles
    // go out only along with the request for a link.
    EXPECT_TRUE(PurchaseLinkDelivery::requestFields(false, {"+15550100"}).isEmpty());
}

// Runs each call three times: answered with 404, answered with a good reply, and answered with the
// same good reply while the session changes. Between them the rounds cover what is logged, what
// reaches the completion and how often it runs.
TEST_F(CheckoutClientTest, FailuresLogTheirLineAndRepliesReachTheCompletion)
{
    Seen seen;
    struct Row {
        const char* name;
        std::function<void(EngineClient&, Seen&)> call;
        const char* method;
        QString target;
        QJsonObject reply;
        QString failureLine; // empty: none
        // True for the two calls whose completion takes the outcome, not-this and confirm. For the
        // others a failure reaches the caller only as an absent value.
        bool errorPassedOn;
    };
    const QList<Row> rows = {
        {"create intent",
         [](EngineClient& c, Seen& s) { c.createIntent(suggestion("s1"), s.reply<CommerceIntentResponse>()); }, "POST",
         "/api/v1/commerce/intents/from-suggestion/s1", intentReply(), "Commerce intent error: ", false},
        {"prepare",
         [](EngineClient& c, Seen& s) { c.prepareIntent("i1", false, {}, {}, s.reply<CommercePrepareResponse>()); },
         "POST", "/api/v1/commerce/intents/i1/prepare", prepareReply({}), "Commerce prepare error: ", false},
        {"picks", [](EngineClient& c, Seen& s) { c.fetchIntentPicks("i1", s.reply<CommerceIntentPicks>()); }, "GET",
         "/api/v1/commerce/intents/i1/picks", QJsonObject{{"pending", false}}, "Buyer picks poll error: ", false},
        {"refine",
         [](EngineClient& c, Seen& s) {
             c.refineIntent("i1", BuyerMessageTurn{"hi"}, {}, s.reply<BuyerRefineResponse>());
         },
         "POST", "/api/v1/commerce/intents/i1/refine", QJsonObject{{"action", QJsonObject{{"type", "none"}}}},
         "Buyer refine error: ", false},
        {"not this",
         [](EngineClient& c, Seen& s) { c.refineNotThis("i1", "p1", "", false, {}, s.outcome<BuyerRefineResponse>()); },
         "POST", "/api/v1/commerce/intents/i1/refine", QJsonObject{{"action", QJsonObject{{"type", "none"}}}},
         "Buyer not-this error: ", true},
        {"pick detail",
         [](EngineClient& c, Seen& s) { c.fetchPickDetail("/api/v1/commerce/picks/p1", s.reply<BuyerPickDetail>()); },
         "GET", "/api/v1/commerce/picks/p1", QJsonObject{{"title", "Mug"}}, "Buyer pick detail error: ", false},
        {"price history", [](EngineClient& c, Seen& s) { c.fetchPriceHistory("k", s.reply<BuyerPriceHistory>()); },
         "GET", "/api/v1/commerce/price-history?product_key=k", QJsonObject{}, "", false},
        {"run",
         [](EngineClient& c, Seen& s) {
             c.startCommerceRun("i1", false, false, {}, "link", false, {}, {}, s.reply<CommerceRunResponse>());
         },
         "POST", "/api/v1/commerce/runs", kRunReply, "Commerce run error: ", false},
        {"step",
         [](EngineClient& c, Seen& s) { c.stepCommerceRun("r1", QJsonObject{}, s.reply<CommerceRunStepResponse>()); },
         "POST", "/api/v1/commerce/runs/r1/step", kStepReply, "Commerce step error: ", false},
        {"status",
         [](EngineClient& c, Seen& s) { c.fetchCommerceRunStatus("r1", s.reply<CommerceRunStatusResponse>()); }, "GET",
         "/api/v1/commerce/runs/r1/diagnostics", kStatusReply, "Commerce run status error: ", false},
        {"confirm",
         [](EngineClient& c, Seen& s) { c.confirmCommerceRun("r1", {}, {}, s.outcome<CommerceRunConfirmResponse>()); },
         "POST", "/api/v1/commerce/runs/r1/confirm", kConfirmReply, "", true},
        {"basket links",
         [](EngineClient& c, Seen& s) { c.fetchBasketLinks({"r1"}, false, s.reply<CommerceBasketLinksResponse>()); },
         "POST", "/api/v1/commerce/baskets/links", QJsonObject{{"links", QJsonArray{}}},
         "Commerce basket links error: ", false},
        {"ready to pay",
         [](EngineClient& c, Seen& s) {
             // This completion receives a number and not a decoded reply, so it fills the record
             // by hand and also keeps the number for the check after the loop.
             c.pushReadyToPay("r1", [&s](std::optional<qint64> sent) {
                 ++s.calls;
                 s.value = sent.has_value();
                 s.sent = sent;
             });
         },
         "POST", "/devices/push/ready-to-pay", QJsonObject{{"sent", 3}}, "Ready-to-pay push error: ", false},
    };
    // What a 404 with the detail "gone" is expected to turn into. Both the logged text and the
    // error that is passed on are compared with it.
    const EngineAPIError gone = EngineAPIError::notFound(QStringLiteral("gone"), std::nullopt);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A failure: its line, or none, and the completion once.
        log.clear();
        // A full reset, because a success doesn't clear the error that an earlier round stored.
        seen = Seen{};
        row.call(*client, seen);
        ASSERT_TRUE(net->answer(row.method, row.target, 404, QJsonObject{{"detail", "gone"}}));
        // Answering only puts the reply on its way. The completion runs while things settle, so
        // checking before this would still see zero calls.
        FakePipeline::settle();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_FALSE(seen.value);
        // The expected line is the row's prefix followed by the error's own description. A row
        // with an empty prefix must produce no line at all.
        EXPECT_EQ(failureLines(),
                  row.failureLine.isEmpty() ? QStringList{} : QStringList{row.failureLine + gone.description()});
        EXPECT_EQ(seen.error, row.errorPassedOn ? std::optional<RequestError>(gone) : std::nullopt);

        // A reply reaches the completion as it is.
        log.clear();
        seen = Seen{};
        row.call(*client, seen);
        ASSERT_TRUE(net->answer(row.method, row.target, 200, row.reply));
        FakePipeline::settle();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_TRUE(seen.value);
        EXPECT_TRUE(failureLines().isEmpty());

        // The session changes while the reply is on its way: the completion still runs once, with no value, no
        // failure line and, where it takes the outcome, the session-changed error.
        log.clear();
        // The third round resets the record and ends without a value, which would erase the count
        // from the second. It is kept here and put back at the end of the row.
        const std::optional<qint64> sentBefore = seen.sent;
        seen = Seen{};
        row.call(*client, seen);
        ASSERT_TRUE(net->answer(row.method, row.target, 200, row.reply));
        // Placed between the answer and settling, so the reply is already under way for the old
        // session when the new one begins.
        switchSession();
        FakePipeline::settle();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_FALSE(seen.value);
        EXPECT_TRUE(failureLines().isEmpty());
        if (row.errorPassedOn) {
            ASSERT_TRUE(seen.error);
            EXPECT_TRUE(isSessionChanged(*seen.error));
        }
        seen.sent = sentBefore;
    }
    // The ready-to-pay row is the last in the table, so the count restored at its end is still
    // there. Rows added after it would reset the record and break this check.
    EXPECT_EQ(seen.sent, 3) << "the ready-to-pay push hands on the devices reached";

    // The order-placing path logs a failed confirm itself.
    log.clear();
    int completions = 0;
    std::optional<CommerceRunConfirmResponse> placed;
    // Called directly with a finished outcome, so no network is involved and no settling is
    // needed. It turns the error into an absent value for its completion and writes the line that
    // the plain confirm call leaves out.
    EngineClient::confirmOutcome(std::unexpected(RequestError(gone)), [&](auto r) { ++completions, placed = r; });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(placed);
    EXPECT_EQ(failureLines(), QStringList{"Commerce confirm error: " + gone.description()});
    log.clear();
    EngineClient::confirmOutcome(*CommerceRunConfirmResponse::decode(kConfirmReply),
                                 [&](auto r) { ++completions, placed = r; });
    EXPECT_EQ(completions, 2);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->stepKey, "executor_queued");
    EXPECT_TRUE(failureLines().isEmpty());
}

// Changes the session between two reads made while one reply is handled, so the first read still
// sees the old session. Three calls show the effects: a prepare is tracked but not handed on, a
// refused run is dropped quietly, and a confirm reports the change.
TEST_F(CheckoutClientTest, ASessionChangeBetweenTheTwoReadsCompletesWithoutTheReplyYetThePrepareIsTracked)
{
    Seen prepared;
    client->prepareIntent("i1", false, {}, {}, prepared.reply<CommercePrepareResponse>());
    // Set after the request has gone out, so the read it waits for belongs to handling the reply
    // and not to sending the request.
    afterNextRead = [this] { switchSession(); };
    ASSERT_TRUE(net->answer("POST", "/api/v1/commerce/intents/i1/prepare", 200, prepareReply({pick("c1", true)})));
    FakePipeline::settle();
    EXPECT_EQ(prepared.calls, 1);
    EXPECT_FALSE(prepared.value);
    // The caller got nothing, but the tracker must still close the prepare and remember c1.
    // Otherwise the count would stay at one and the intent would look as if it were still being
    // prepared.
    EXPECT_TRUE(tracker.counts().isEmpty());
    EXPECT_EQ(tracker.landings().value("i1"), 1);
    EXPECT_EQ(tracker.preparedCandidate().value("i1"), "c1");

    // A failure after the same change logs nothing, calls no handler and completes once without a value.
    Seen run;
    int handled = 0;
    client->startCommerceRun(
        "i1", false, false, {}, "complete", false, "c2", [&] { ++handled; }, run.reply<CommerceRunResponse>());
    afterNextRead = [this] { switchSession(); };
    log.clear();
    // With an unchanged session this same refusal would go to the handler and skip the completion.
    // After the change it must do the opposite, because a handler acting for the new session would
    // be acting on the old one's pick.
    ASSERT_TRUE(
        net->answer("POST", "/api/v1/commerce/runs", 422, QJsonObject{{"detail", "prepared_for_another_pick"}}));
    FakePipeline::settle();
    EXPECT_EQ(run.calls, 1);
    EXPECT_FALSE(run.value);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(failureLines().isEmpty());

    // A confirm after the same change hears of it as such.
    Seen confirmed;
    client->confirmCommerceRun("r1", {}, {}, confirmed.outcome<CommerceRunConfirmResponse>());
    afterNextRead = [this] { switchSession(); };
    ASSERT_TRUE(net->answer("POST", "/api/v1/commerce/runs/r1/confirm", 200, kConfirmReply));
    FakePipeline::settle();
    EXPECT_EQ(confirmed.calls, 1);
    ASSERT_TRUE(confirmed.error);
    EXPECT_TRUE(isSessionChanged(*confirmed.error));
}

// The idempotency key lets a server recognise a repeated request, so a run that started just
// before the time-out need not be started twice.
TEST_F(CheckoutClientTest, AResendAfterATimeOutKeepsItsIdempotencyKeyAndANewRequestGetsItsOwn)
{
    const QString runs = QStringLiteral("/api/v1/commerce/runs");
    client->startCommerceRun("i1", false, false, {}, "link", false, {}, {}, {});
    // The last argument makes the failure a time-out. The client then sends the request again by
    // itself, which is why two calls are expected after settling although the test made one.
    ASSERT_TRUE(net->fail("POST", runs, true));
    FakePipeline::settle();
    const QList<FakePipeline::Call> sent = net->calls("POST", runs);
    ASSERT_EQ(sent.size(), 2) << "sent again after the time-out";
    EXPECT_FALSE(sent[0].idempotencyKey.isEmpty());
    EXPECT_EQ(sent[1].idempotencyKey, sent[0].idempotencyKey);

    // The arguments are the same as in the first call, yet the key must differ. It stands for one
    // call and not for its contents, so a deliberate second run isn't mistaken for a resend.
    client->startCommerceRun("i1", false, false, {}, "link", false, {}, {}, {});
    EXPECT_NE(net->calls("POST", runs).last().idempotencyKey, sent[0].idempotencyKey);
}

// The handler needs three things at once: status 422, the text somewhere in the detail, and a
// handler to call. Each of the other rows takes one of them away and must end as an ordinary
// failure.
TEST_F(CheckoutClientTest, OnlyAValidationRefusalNamingAnotherPickGoesToTheHandler)
{
    struct Row {
        const char* name;
        int status;
        const char* detail;
        bool withHandler;
        bool handled;
    };
    const Row rows[] = {
        {"422 with the text and a handler", 422, "intent prepared_for_another_pick", true, true},
        {"422 with the text, no handler", 422, "prepared_for_another_pick", false, false},
        {"404 with the text", 404, "prepared_for_another_pick", true, false},
        {"500 with the text", 500, "prepared_for_another_pick", true, false},
        {"422 without the text", 422, "prepared_for_another_run", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        Seen seen;
        int handled = 0;
        // Left empty for the row without a handler, which is how a caller says that it has none.
        std::function<void()> handler;
        if (row.withHandler)
            handler = [&] { ++handled; };
        client->startCommerceRun("i1", false, false, {}, "complete", false, "c1", handler,
                                 seen.reply<CommerceRunResponse>());
        ASSERT_TRUE(net->answer("POST", "/api/v1/commerce/runs", row.status, QJsonObject{{"detail", row.detail}}));
        FakePipeline::settle();
        EXPECT_EQ(handled, row.handled ? 1 : 0);
        // Handler and completion exclude each other. A handled refusal leaves the completion
        // uncalled, so a caller that passes a handler must finish its own work there.
        EXPECT_EQ(seen.calls, row.handled ? 0 : 1);
        EXPECT_FALSE(seen.value);
        // A handled refusal isn't logged as a failure, while each of the others leaves exactly one
        // line.
        EXPECT_EQ(failureLines().size(), row.handled ? 0 : 1);
        if (!row.handled) {
            EXPECT_TRUE(failureLines().value(0).startsWith("Commerce run error: "));
        }
    }
}

// A pick's detail path is taken as given, so it must stay below /api/v1/commerce/picks/. For
// example, picks/../runs/r1/confirm would resolve to a run's confirm endpoint.
TEST_F(CheckoutClientTest, APickDetailPathThatCouldLeaveThePicksIsNeverSent)
{
    // The first four have the wrong start: another endpoint, no segment after picks, another
    // version, or a full address. The rest contain dot segments, written plainly, percent-encoded
    // in either case, half encoded as in %2E., or set apart by an encoded slash or backslash.
    const char* const refused[] = {
        "/api/v1/commerce/pick/p1",
        "/api/v1/commerce/picks",
        "/api/v2/commerce/picks/p1",
        "https://x/api/v1/commerce/picks/p1",
        "/api/v1/commerce/picks/../runs/r1/confirm",
        "/api/v1/commerce/picks/%2e%2e/runs",
        "/api/v1/commerce/picks/%2E./x",
        "/api/v1/commerce/picks/./p1",
        "/api/v1/commerce/picks/p1%2F..%2Fx",
        "/api/v1/commerce/picks/p1%5c..",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        Seen seen;
        client->fetchPickDetail(QString::fromLatin1(path), seen.reply<BuyerPickDetail>());
        // There is no settling before this check, so a refusal has to complete inside the call
        // itself.
        EXPECT_EQ(seen.calls, 1) << "completes at once";
        EXPECT_FALSE(seen.value);
    }
    // Checked once for the whole table. It also makes the count of one below mean that the
    // accepted path was the only request sent.
    EXPECT_TRUE(net->calls().isEmpty());
    client->fetchPickDetail("/api/v1/commerce/picks/p1..v2/detail", {});
    EXPECT_EQ(net->calls().size(), 1) << "dots inside a segment are no dot segment";
}

// Follows two overlapping prepares for one intent through the tracker, then a failed one, then a
// finish without a start.
TEST(CommercePrepareTrackerTest, OverlappingPreparesCountUpAndDownAndTheLaterReplyWins)
{
    CommercePrepareTracker tracker;
    QList<qint64> seen; // the count after each notification; 0 for no entry
    // The signal is used without any arguments, so the count is read from the tracker at the
    // moment of each notification.
    QObject::connect(&tracker, &CommercePrepareTracker::countsChanged,
                     [&] { seen.append(tracker.counts().value("i1", 0)); });
    const auto first = CommercePrepareResponse::decode(prepareReply({pick("c1", true)}));
    const auto second = CommercePrepareResponse::decode(prepareReply({pick("c2", true)}));
    ASSERT_TRUE(first && second);

    tracker.beginPrepare("i1");
    tracker.beginPrepare("i1");
    // The reply is recorded before the prepare is finished, so a listener that sees the count drop
    // to zero can already find the new candidate.
    tracker.recordReply(*first, "i1");
    tracker.finishPrepare("i1");
    EXPECT_FALSE(tracker.isPrepared("i1", "c1")) << "one prepare is still under way";
    tracker.recordReply(*second, "i1");
    tracker.finishPrepare("i1");
    // The two starts give 1 and 2, the two finishes 1 and 0. Four entries also show that recording
    // a reply doesn't announce a change of counts.
    EXPECT_EQ(seen, (QList<qint64>{1, 2, 1, 0}));
    // At zero the entry is removed and not kept as 0, so the presence of an entry means that a
    // prepare is under way.
    EXPECT_FALSE(tracker.counts().contains("i1"));
    // Landings count every reply that came in and don't go down, unlike the counts of prepares in
    // flight.
    EXPECT_EQ(tracker.landings().value("i1"), 2);
    EXPECT_EQ(tracker.preparedCandidate().value("i1"), "c2");
    EXPECT_EQ(tracker.lastResponse().value("i1").picks.value().first().candidateId, "c2");
    EXPECT_TRUE(tracker.isPrepared("i1", "c2"));
    EXPECT_FALSE(tracker.isPrepared("i1", "c1"));

    // A failure forgets the candidate and the reply but still lands.
    tracker.beginPrepare("i1");
    // No value stands for a failed prepare. What the earlier reply left behind is dropped, so c2
    // no longer passes for prepared.
    tracker.recordReply(std::nullopt, "i1");
    tracker.finishPrepare("i1");
    EXPECT_FALSE(tracker.preparedCandidate().contains("i1"));
    EXPECT_FALSE(tracker.lastResponse().contains("i1"));
    EXPECT_EQ(tracker.landings().value("i1"), 3);

    // Finishing with no entry still notifies, once.
    seen.clear();
    // There is nothing to subtract from, and the count reads 0 afterwards instead of going below
    // it.
    tracker.finishPrepare("i1");
    EXPECT_EQ(seen, QList<qint64>{0});
}

// The walk stops at the first pick marked prepared, whether or not it has an id. With picks c1
// unprepared, then c2 and c3 prepared, the answer is c2. If the first prepared pick has no id, the
// sheet's s1 is used and the later picks are not considered.
TEST(CommercePrepareTrackerTest, ThePreparedCandidateIsTheFirstPreparedPicksOrTheSheets)
{
    struct Row {
        const char* name;
        QJsonArray picks;
        QString sheet;
        std::optional<QString> candidate;
    };
    const Row rows[] = {
        {"first prepared pick", {pick("c1", false), pick("c2", true), pick("c3", true)}, "s1", "c2"},
        {"prepared pick without id stops the walk", {pick(nullptr, true), pick("c2", true)}, "s1", "s1"},
        {"no prepared pick", {pick("c1", false)}, "s1", "s1"},
        {"nothing at all", {}, "", std::nullopt},
        {"an empty id", {pick("", true)}, "s1", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = CommercePrepareResponse::decode(prepareReply(row.picks, row.sheet));
        ASSERT_TRUE(reply);
        EXPECT_EQ(CommercePrepareTracker::preparedCandidateID(*reply), row.candidate);
        // A new tracker for each row, so that a candidate found in it can only come from this
        // row's reply.
        CommercePrepareTracker tracker;
        tracker.recordReply(*reply, "i1");
        // An empty id is returned by the lookup but not stored, so the tracker holds no entry for
        // it, just as when there is no candidate.
        EXPECT_EQ(tracker.preparedCandidate().contains("i1"), row.candidate && !row.candidate->isEmpty());
    }
}

TEST(CommercePrepareTrackerTest, NothingIsPreparedWithoutIntentCandidateOrWhileAPrepareRuns)
{
    CommercePrepareTracker tracker;
    // Recorded without a begin or a finish. The tracker needs only a stored candidate and no
    // prepare in flight to call the pick prepared.
    tracker.recordReply(*CommercePrepareResponse::decode(prepareReply({pick("c1", true)})), "i1");
    EXPECT_TRUE(tracker.isPrepared("i1", "c1"));
    EXPECT_FALSE(tracker.isPrepared(std::nullopt, "c1"));
    EXPECT_FALSE(tracker.isPrepared("i2", "c1"));
    EXPECT_FALSE(tracker.isPrepared("i1", std::nullopt));
    EXPECT_FALSE(tracker.isPrepared("i1", ""));
    // The candidate c1 is still stored, but the new prepare may replace it, so it doesn't count as
    // prepared until that one has finished.
    tracker.beginPrepare("i1");
    EXPECT_FALSE(tracker.isPrepared("i1", "c1"));
}

} // namespace
} // namespace orvane
