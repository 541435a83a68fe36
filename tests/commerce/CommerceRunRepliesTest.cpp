/*
 * Checks how the replies about a commerce run (the run itself, a step, a confirmation and a status
 * poll) are decoded, compared and encoded. Builder functions supply full JSON fixtures, and set()
 * and inside() produce the small changes that the table-driven tests apply to new copies. Progress
 * steps are read leniently, member by member, while the replies around them reject wrong types and
 * missing required keys. The encoding tests send records back to JSON and require that empty
 * optionals vanish instead of turning into null. The last tests cover a confirmation built in code
 * and the states that end a run.
 */
#include "commerce/CommerceRun.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/CommerceRunVocabulary.h"

#include "JsonText.h"
#include "support/DecimalCommaLocale.h"
#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <type_traits>
#include <utility>

using namespace orvane;

namespace {

// The checkout flow builds its own confirmations field by field, so every record stays a plain aggregate.
static_assert(std::is_aggregate_v<CommerceRun> && std::is_aggregate_v<CommerceRunResponse>);
static_assert(std::is_aggregate_v<CommerceRunStepResponse> && std::is_aggregate_v<CommerceRunConfirmResponse>);
static_assert(std::is_aggregate_v<CommerceOrderConfirmation> && std::is_aggregate_v<CommerceRunStatusResponse>);
static_assert(std::is_aggregate_v<CommerceRunStatusResponse::Diagnostics>);
// Tests below fill ExecutorOrder and ExecutorProgressStep by position in braces. A constructor, a
// private member or a virtual function added to either would stop it being an aggregate, and this
// reports it at compile time.
static_assert(std::is_aggregate_v<CommerceRunStatusResponse::ExecutorOrder>);
static_assert(std::is_aggregate_v<ExecutorProgressStep>);

// Undefined is Qt's value for a key that is not there, which differs from a key holding null. The
// rows need both, because a decoder may accept one spelling of "nothing" and has to be shown to
// accept the other.
const QJsonValue kAbsent{QJsonValue::Undefined};
const QJsonValue kNull{QJsonValue::Null};

// Searches the whole tree, so a null inside a nested record is found as well: {"a":[1,null]} gives
// true.
bool holdsNull(const QJsonValue& v)
{
    if (v.isNull())
        return true;
    // toArray() and toObject() return empty containers for a value of another type, so a plain
    // number or text falls through both searches and gives false. The copies are kept in locals so
    // that begin() and end() belong to the same container.
    const QJsonArray elements = v.toArray();
    const QJsonObject members = v.toObject();
    return std::any_of(elements.begin(), elements.end(), [](const QJsonValue& e) { return holdsNull(e); })
           || std::any_of(members.begin(), members.end(), [](const QJsonValue& e) { return holdsNull(e); });
}

// The amounts are texts, so a trailing zero as in "42.10" survives, while quantity is a number.
// The same object is nested in stepJson() and decoded alone as PurchaseTerms, which lets a test
// compare the two results.
QJsonObject termsJson()
{
    return jsonObject(R"({"run_id":"6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f","merchant_origin":"https://shop.test",
        "product_id":"p1","variant_id":"v1","title":"Mug","options":"Color: Red","quantity":2,
        "confirmed_total":"39.00","confirmed_grand_total":"42.10","unit_price":"19.50","currency":"USD"})");
}

// All 18 keys, none null.
QJsonObject stepJson()
{
    // Seventeen keys are written here and signing_terms makes the eighteenth; the encoding test
    // asserts that count.
    QJsonObject o = jsonObject(R"({"run_id":"r1","state":"waiting_for_user","step_key":"executor_ready",
        "message":"Approve the purchase.","open_url":"https://shop.test/checkout","go_link":"https://go.test/x",
        "self_chat_channel":"imessage","prefill_applied":true,"requires_user":true,"blockers":["price_changed"],
        "safety_status":"ok","safety_checks":["merchant_known"],"mechanism":"local_executor","outcome":"add_to_cart",
        "affiliate_disclosure":"We may earn a commission.","cloud_job_id":"job-1","phone_push_available":false})");
    o["signing_terms"] = termsJson();
    return o;
}

// Here total is the number 42.1, unlike the text "42.10" in the status reply's executor_order.
// Rows below check that neither record accepts the other form.
QJsonObject orderJson()
{
    return jsonObject(
        R"({"order_id":"o-1","status":"placed","total":42.1,"currency":"USD","merchant_domain":"shop.test",
        "provider":"link"})");
}

// All 13 keys, none null.
QJsonObject confirmJson()
{
    QJsonObject o = jsonObject(R"({"run_id":"r1","state":"settled","step_key":"done","message":"Order placed.",
        "requires_user":false,"settled":true,"idempotent":true,"blockers":[],"safety_status":"ok",
        "safety_checks":["total_within_cap"],
        "payment_rail_summary":{"rail":"link","status":"ready","label":"Link","provider":"stripe","amount_cap":50,
            "currency":"USD","merchant_scope":"shop.test","blockers":[],"requires_user":false,"safe_for_confirm":true,
            "reason":"ok","mechanism":"local_executor","outcome":"placed"}})");
    // The same object goes under both keys, so a test can expect the same encoding from each of
    // them.
    o["order"] = orderJson();
    o["order_confirmation"] = orderJson();
    return o;
}

// The second step mixes a text fact and a number fact, because decoded facts are all texts and qty
// must arrive as "2".
QJsonObject statusJson()
{
    return jsonObject(R"({"state":"running","safety_status":"executor_running",
        "diagnostics":{"blocker_codes":["order_pressed"]},
        "executor_order":{"order_id":"o-1","total":"42.10","currency":"USD"},
        "executor_login":"shop.test","executor_stage":"checkout",
        "progress_steps":[{"kind":"opening","at_ms":1,"facts":{"domain":"shop.test"}},
                          {"kind":"in_cart","at_ms":2,"facts":{"item":"Mug","qty":2}}]})");
}

// Sets `key`, or removes it for kAbsent.
std::function<void(QJsonObject&)> set(const char* key, const QJsonValue& value)
{
    // The closure keeps the key as a bare pointer, so the caller must pass text that outlives it,
    // such as the literals used in the tables. The value is captured by copy.
    return [key, value](QJsonObject& o) {
        if (value.isUndefined())
            o.remove(key);
        else
            o[key] = value;
    };
}

// Applies `change` to the object under `key`.
std::function<void(QJsonObject&)> inside(const char* key, const std::function<void(QJsonObject&)>& change)
{
    // The nested object is a copy and has to be stored back. Combined with set() this reaches one
    // level down: inside("executor_order", set("total", 42.1)) changes the order's total and
    // leaves its other keys alone.
    return [key, change](QJsonObject& o) {
        QJsonObject inner = o[key].toObject();
        change(inner);
        o[key] = inner;
    };
}

// A step that is an object always decodes here: a member that is missing or of the wrong type
// becomes an empty text, 0 or an empty map, without touching its neighbours.
TEST(ExecutorProgressStepDecode, EachMemberFallsBackOnItsOwn)
{
    struct Row {
        const char* json;
        QString kind;
        qint64 atMs;
        QMap<QString, QString> facts;
    };
    // Facts keep texts and turn numbers into texts; booleans, nulls, arrays and objects are
    // dropped one by one. In the first row five facts go in and three come out, with gift and note
    // gone. An at_ms of 1.5 or "17" gives 0, while 2.0 gives 2.
    const Row rows[] = {
        {R"({"kind":"in_cart","at_ms":17,"facts":{"item":"Mug","qty":2,"total":19.5,"gift":true,"note":null}})",
         "in_cart",
         17,
         {{"item", "Mug"}, {"qty", "2"}, {"total", "19.5"}}},
        {"{}", "", 0, {}},
        {R"({"kind":3,"at_ms":"17","facts":["item","Mug"]})", "", 0, {}},
        {R"({"kind":null,"at_ms":null,"facts":null})", "", 0, {}},
        {R"({"kind":"stopped","facts":{"a":"x","b":[]}})", "stopped", 0, {{"a", "x"}}},
        {R"({"at_ms":1.5,"facts":{"o":{},"t":false,"reason":"login_timeout"}})", "", 0, {{"reason", "login_timeout"}}},
        {R"({"at_ms":2.0,"facts":"qty=2"})", "", 2, {}},
        {R"({"kind":"wait_sign_in","at_ms":1733011200000,"facts":{"wait_s":30,"unknown":"kept"},"extra":1})",
         "wait_sign_in",
         1733011200000,
         {{"wait_s", "30"}, {"unknown", "kept"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto step = json::decodeBytes<ExecutorProgressStep>(row.json);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->kind, row.kind);
        EXPECT_EQ(step->atMs, row.atMs);
        EXPECT_EQ(step->facts, row.facts);
    }
    // Not being an object is the one thing that makes a step fail, and the status test below
    // depends on it.
    for (const QJsonValue& notAnObject : {QJsonValue("in_cart"), kNull, QJsonValue(QJsonArray()), QJsonValue(17)})
        EXPECT_FALSE(ExecutorProgressStep::decode(notAnObject).has_value());
}

// Facts are shown as text but may be read back as numbers, so the conversion must lose no
// precision and must use a point whatever the locale says.
TEST(ExecutorProgressStepDecode, NumbersBecomeTextsThatReadBackWhateverTheLocale)
{
    struct Row {
        const char* literal;
        const char* text;
    };
    // The text follows the number's value and not its spelling in the JSON: 2.0 and 2e0 both give
    // "2". Exponents get at least two digits, so 1e-7 becomes "1e-07".
    const Row rows[] = {
        {"-3", "-3"},     {"0.1", "0.1"},     {"1e-7", "1e-07"}, {"1e21", "1e+21"},          {"2.0", "2"},
        {"19.5", "19.5"}, {"-0.25", "-0.25"}, {"2e0", "2"},      {"1234567.5", "1234567.5"},
    };
    const auto check = [&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.literal);
            const QByteArray json = QByteArray(R"({"facts":{"v":)") + row.literal + "}}";
            const auto step = json::decodeBytes<ExecutorProgressStep>(json);
            ASSERT_TRUE(step.has_value());
            const QByteArray text = step->facts.value("v").toLatin1();
            EXPECT_EQ(text, QByteArray(row.text));
            double back = 0;
            // std::from_chars ignores the locale, which makes it an independent reader. The end
            // pointer is checked because a text like "19,5" would parse as 19 and stop at the
            // comma.
            const auto read = std::from_chars(text.cbegin(), text.cend(), back);
            EXPECT_EQ(read.ptr, text.cend());
            // Exact equality is intended: the text has to give back the same double that the JSON
            // parser produced from the literal.
            EXPECT_EQ(back, json::parse(json)->toObject()["facts"].toObject()["v"].toDouble());
        }
    };
    // The first run uses the locale the test started with, the second one a locale with a decimal
    // comma, and both must give the same texts.
    check();
    DecimalCommaLocale german;
    ASSERT_TRUE(german.active()) << "localedef could not build a locale with a decimal comma";
    // Proves that the comma locale is really in force for Qt. Otherwise the second run would
    // merely repeat the first and pass without showing anything.
    ASSERT_EQ(QLocale().toString(19.5), "19,5");
    check();
}

TEST(ExecutorProgressStepEquality, EveryMemberCounts)
{
    const ExecutorProgressStep step{"in_cart", {{"item", "Mug"}, {"qty", "2"}}, 17};
    // QMap keeps its entries sorted by key, so the order in which facts are listed makes no
    // difference. Each comparison below changes a single member: the time, the kind, one fact's
    // value, or the number of facts.
    EXPECT_EQ(step, (ExecutorProgressStep{"in_cart", {{"qty", "2"}, {"item", "Mug"}}, 17}));
    EXPECT_NE(step, (ExecutorProgressStep{"in_cart", {{"item", "Mug"}, {"qty", "2"}}, 18}));
    EXPECT_NE(step, (ExecutorProgressStep{"opening", {{"item", "Mug"}, {"qty", "2"}}, 17}));
    EXPECT_NE(step, (ExecutorProgressStep{"in_cart", {{"item", "Mug"}, {"qty", "3"}}, 17}));
    EXPECT_NE(step, (ExecutorProgressStep{"in_cart", {{"item", "Mug"}}, 17}));
}

// Shows where the leniency of a step ends. A step {"kind":3} is kept with an empty kind, but a
// text or null in the list fails the whole status, as does a wrong type in the reply's own keys.
TEST(CommerceRunStatusDecode, OnlyAStepThatIsNotAnObjectFailsTheReply)
{
    using Status = CommerceRunStatusResponse;
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool decodes;
        std::function<bool(const Status&)> holds = nullptr;
    };
    // Null and absent mean the same for optional keys, but an empty list is not the same as no
    // list: blocker_codes of null leaves the optional empty, while [] gives a present, empty list.
    const QList<Row> rows = {
        {"fixture", [](QJsonObject&) {}, true,
         [](const Status& s) {
             return s.state == CommerceRunState::kRunning && s.executorLogin == u"shop.test"
                    && s.executorStage == u"checkout" && s.progressSteps->size() == 2
                    && s.progressSteps->at(1).facts.value("qty") == u"2";
         }},
        {"steps [object, text]", set("progress_steps", QJsonArray{QJsonObject(), "in_cart"}), false},
        {"steps [object, null]", set("progress_steps", QJsonArray{QJsonObject(), kNull}), false},
        {"steps null", set("progress_steps", kNull), true, [](const Status& s) { return !s.progressSteps; }},
        {"steps [{}, {kind: 3}]", set("progress_steps", QJsonArray{QJsonObject(), QJsonObject{{"kind", 3}}}), true,
         [](const Status& s) { return s.progressSteps->size() == 2 && s.progressSteps->at(1).kind.isEmpty(); }},
        {"steps an object", set("progress_steps", QJsonObject()), false},
        {"order total \"42.10\"", [](QJsonObject&) {}, true,
         [](const Status& s) { return s.executorOrder->total == u"42.10"; }},
        {"order total 42.1", inside("executor_order", set("total", 42.1)), false},
        {"order empty", set("executor_order", QJsonObject()), true,
         [](const Status& s) { return s.executorOrder == Status::ExecutorOrder{}; }},
        {"no diagnostics", set("diagnostics", kAbsent), true, [](const Status& s) { return !s.diagnostics; }},
        {"diagnostics null", set("diagnostics", kNull), true, [](const Status& s) { return !s.diagnostics; }},
        {"diagnostics without codes", set("diagnostics", QJsonObject()), true,
         [](const Status& s) { return s.diagnostics && !s.diagnostics->blockerCodes; }},
        {"diagnostics with codes null", set("diagnostics", QJsonObject{{"blocker_codes", kNull}}), true,
         [](const Status& s) { return s.diagnostics && !s.diagnostics->blockerCodes; }},
        {"diagnostics with no codes", set("diagnostics", QJsonObject{{"blocker_codes", QJsonArray()}}), true,
         [](const Status& s) { return s.diagnostics && s.diagnostics->blockerCodes == QStringList(); }},
        {"diagnostics with a code", [](QJsonObject&) {}, true,
         [](const Status& s) { return s.diagnostics->blockerCodes == QStringList{CommerceRunCode::kOrderPressed}; }},
        {"a code that is a number", set("diagnostics", QJsonObject{{"blocker_codes", QJsonArray{1}}}), false},
        {"no state", set("state", kAbsent), false},
        {"safety_status null", set("safety_status", kNull), false},
        {"executor_login a bool", set("executor_login", true), false},
        {"only the required keys",
         [](QJsonObject& o) {
             // The new object is built completely from the old values before it replaces o, so
             // reading o on the right-hand side is fine.
             o = QJsonObject{{"state", o["state"]}, {"safety_status", o["safety_status"]}};
         },
         true,
         [](const Status& s) {
             return !s.diagnostics && !s.executorOrder && !s.executorLogin && !s.progressSteps && !s.executorStage;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject o = statusJson();
        row.change(o);
        const auto status = Status::decode(o);
        // Must be an ASSERT: a row that unexpectedly fails to decode ends the test here, with the
        // row's name supplied by the trace.
        ASSERT_EQ(status.has_value(), row.decodes);
        if (status && row.holds) {
            EXPECT_TRUE(row.holds(*status));
        }
    }
}

TEST(ExecutorOrderEquality, AMissingFieldEqualsOnlyAMissingField)
{
    using Order = CommerceRunStatusResponse::ExecutorOrder;
    // value() throws if decoding fails, so a broken input shows up as a test failure instead of
    // being compared as an empty order.
    const auto decoded = [](const char* text) { return Order::decode(jsonObject(text)).value(); };
    EXPECT_EQ(decoded(R"({"order_id":null})"), decoded("{}"));
    EXPECT_EQ(decoded(R"({"total":"42.10","currency":"USD"})"), (Order{std::nullopt, "42.10", "USD"}));
    // An empty text is a value that was sent, so it differs from a missing one, while null and
    // missing are equal as the first line shows.
    EXPECT_NE(decoded(R"({"order_id":""})"), decoded("{}"));
    EXPECT_NE((Order{"o-1", std::nullopt, std::nullopt}), (Order{"o-1", "", std::nullopt}));
    EXPECT_NE((Order{"o-1", "42.10", "USD"}), (Order{"o-1", "42.10", "EUR"}));
    // Totals are compared as texts, so "42.10" and "42.1" differ although they name the same
    // amount.
    EXPECT_NE((Order{"o-1", "42.10", "USD"}), (Order{"o-1", "42.1", "USD"}));
}

// The two replies share many keys but not their strictness: blockers and safety_status may be
// missing from a step and must be present in a confirmation. Flags have to be real booleans in
// both, so 1, 0 and "true" fail.
TEST(CommerceRunRepliesDecode, StepAndConfirmDifferInWhatTheyRequire)
{
    // Selects both the fixture and the decoder for a row, so the two must be chosen together in
    // the loop below.
    enum class Reply { Step, Confirm };
    struct Row {
        const char* name;
        Reply reply;
        std::function<void(QJsonObject&)> change;
        bool decodes;
    };
    const QList<Row> rows = {
        {"step fixture", Reply::Step, [](QJsonObject&) {}, true},
        {"confirm fixture", Reply::Confirm, [](QJsonObject&) {}, true},
        {"step without blockers", Reply::Step, set("blockers", kAbsent), true},
        {"confirm without blockers", Reply::Confirm, set("blockers", kAbsent), false},
        {"confirm blockers null", Reply::Confirm, set("blockers", kNull), false},
        {"step without safety_status", Reply::Step, set("safety_status", kAbsent), true},
        {"confirm without safety_status", Reply::Confirm, set("safety_status", kAbsent), false},
        {"confirm idempotent null", Reply::Confirm, set("idempotent", kNull), true},
        {"confirm idempotent \"x\"", Reply::Confirm, set("idempotent", "x"), false},
        {"step requires_user 1", Reply::Step, set("requires_user", 1), false},
        {"confirm requires_user 1", Reply::Confirm, set("requires_user", 1), false},
        {"confirm settled 0", Reply::Confirm, set("settled", 0), false},
        {"step prefill_applied \"true\"", Reply::Step, set("prefill_applied", "true"), false},
        {"step phone_push_available 0", Reply::Step, set("phone_push_available", 0), false},
        {"step without requires_user", Reply::Step, set("requires_user", kAbsent), false},
        {"step message null", Reply::Step, set("message", kNull), false},
        {"step blockers [1]", Reply::Step, set("blockers", QJsonArray{1}), false},
        {"step signing_terms null", Reply::Step, set("signing_terms", kNull), true},
        {"step signing_terms without run_id", Reply::Step, inside("signing_terms", set("run_id", kAbsent)), false},
        {"step signing_terms quantity \"2\"", Reply::Step, inside("signing_terms", set("quantity", "2")), false},
        {"step signing_terms a text", Reply::Step, set("signing_terms", "terms"), false},
        {"confirm order total \"42.10\"", Reply::Confirm, inside("order", set("total", "42.10")), false},
        {"confirm order_confirmation total \"42.10\"", Reply::Confirm,
         inside("order_confirmation", set("total", "42.10")), false},
        {"confirm order empty", Reply::Confirm, set("order", QJsonObject()), true},
        {"confirm rail summary without blockers", Reply::Confirm,
         inside("payment_rail_summary", set("blockers", kAbsent)), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject o = row.reply == Reply::Step ? stepJson() : confirmJson();
        row.change(o);
        // The two decoders return different types, so just their success is brought into one
        // variable; field values are checked after the loop.
        const bool decodes = row.reply == Reply::Step ? CommerceRunStepResponse::decode(o).has_value()
                                                      : CommerceRunConfirmResponse::decode(o).has_value();
        EXPECT_EQ(decodes, row.decodes);
    }

    QJsonObject step = stepJson();
    step.remove("blockers");
    // A step without blockers yields an empty optional and not an empty list, so a caller can tell
    // "not sent" from "none" and has to test it before use.
    EXPECT_FALSE(CommerceRunStepResponse::decode(step)->blockers);
    QJsonObject confirm = confirmJson();
    confirm["idempotent"] = kNull;
    EXPECT_FALSE(CommerceRunConfirmResponse::decode(confirm)->idempotent);

    // The step's terms are exactly what the mandate signer reads.
    EXPECT_EQ(CommerceRunStepResponse::decode(stepJson())->signingTerms, PurchaseTerms::decode(termsJson()).value());

    // Both order keys carry the same record.
    const auto both = CommerceRunConfirmResponse::decode(confirmJson()).value();
    // Here total is a number, so the trailing zero of an amount like 42.10 is not kept in this
    // record.
    EXPECT_EQ(both.order->total, 42.1);
    EXPECT_EQ(both.order->encode(), orderJson());
    EXPECT_EQ(both.orderConfirmation->encode(), orderJson());
}

// The compact text of the record decoded from `o` and encoded, and of that decoded and encoded once more.
template <class R>
std::pair<QByteArray, QByteArray> reencoded(const QJsonObject& o)
{
    const auto first = R::decode(o);
    // A failed decode gives two empty texts. These would equal each other, so callers must compare
    // the first with the fixture's own text, which is never empty, for the failure to be noticed.
    if (!first)
        return {};
    const QJsonObject once = first->encode();
    const auto second = R::decode(once);
    return {json::compactBytes(once), second ? json::compactBytes(second->encode()) : QByteArray()};
}

TEST(CommerceRunRepliesEncode, AFullReplyKeepsEveryField)
{
    const QJsonObject confirm = confirmJson();
    // Guards the fixture and not the decoder: if a key were dropped from confirmJson(), the round
    // trip would still match but would no longer cover the field.
    ASSERT_EQ(confirm.size(), 13);
    const auto [confirmOnce, confirmTwice] = reencoded<CommerceRunConfirmResponse>(confirm);
    EXPECT_EQ(confirmOnce, json::compactBytes(confirm));
    EXPECT_EQ(confirmTwice, confirmOnce);

    const QJsonObject step = stepJson();
    ASSERT_EQ(step.size(), 18);
    const auto [stepOnce, stepTwice] = reencoded<CommerceRunStepResponse>(step);
    EXPECT_EQ(stepOnce, json::compactBytes(step));
    EXPECT_EQ(stepTwice, stepOnce);

    const QJsonObject run{
        {"run", jsonObject(R"({"id":"r1","intent_id":"i1","state":"running","safety_status":"ok"})")}};
    EXPECT_EQ(reencoded<CommerceRunResponse>(run).first, json::compactBytes(run));
    // The run lacks safety_status, which is required, and the failure passes through the run key
    // to the response around it.
    EXPECT_FALSE(CommerceRunResponse::decode(jsonObject(R"({"run":{"id":"r1","intent_id":"i1","state":"running"}})"))
                     .has_value());
}

TEST(CommerceRunRepliesEncode, EmptyOptionalsAreLeftOutNeverWrittenAsNull)
{
    // The five keys a step cannot do without. An empty message is allowed and must be written back
    // as "".
    const QJsonObject bareStep = jsonObject(
        R"({"run_id":"r1","state":"running","step_key":"cart_preparing","message":"","requires_user":false})");
    QJsonObject nullStep = bareStep;
    // The other 13 keys of the 18, all set to null. Decoding must treat this object like bareStep,
    // so both encode to the same five keys. A new optional field belongs in this list too.
    for (const char* key :
         {"open_url", "go_link", "self_chat_channel", "prefill_applied", "blockers", "safety_status", "safety_checks",
          "signing_terms", "mechanism", "outcome", "affiliate_disclosure", "cloud_job_id", "phone_push_available"})
        nullStep[key] = kNull;
    EXPECT_EQ(CommerceRunStepResponse::decode(bareStep)->encode(), bareStep);
    EXPECT_EQ(CommerceRunStepResponse::decode(nullStep)->encode(), bareStep);
    QJsonObject withoutUrl = stepJson();
    withoutUrl.remove("open_url");
    EXPECT_FALSE(CommerceRunStepResponse::decode(withoutUrl)->encode().contains("open_url"));

    QJsonObject nullConfirm = confirmJson();
    for (const char* key : {"idempotent", "safety_checks", "order", "order_confirmation", "payment_rail_summary"})
        nullConfirm[key] = kNull;
    const QJsonObject confirm = CommerceRunConfirmResponse::decode(nullConfirm)->encode();
    // Five of the 13 keys were null and are gone, which leaves the eight required ones.
    EXPECT_EQ(confirm.size(), 8);
    EXPECT_FALSE(holdsNull(confirm));

    // Records that were never decoded are covered as well. The order is filled with an empty
    // record so that the encoder writes the nested object instead of skipping it, and the search
    // for nulls goes inside it.
    CommerceRunConfirmResponse blankConfirm;
    blankConfirm.order = CommerceOrderConfirmation{};
    const QList<std::pair<const char*, QJsonObject>> blanks = {
        {"run", CommerceRun{}.encode()},
        {"run response", CommerceRunResponse{}.encode()},
        {"step", CommerceRunStepResponse{}.encode()},
        {"confirm", blankConfirm.encode()},
    };
    for (const auto& [name, encoded] : blanks)
        EXPECT_FALSE(holdsNull(encoded)) << name;
    // None of an order confirmation's fields is required, which agrees with the "confirm order
    // empty" row above.
    EXPECT_EQ(CommerceOrderConfirmation{}.encode(), QJsonObject());
}

// The values are matched to members by position, so inserting or moving a member of the record
// would shift them, sometimes without a compile error. The false is requires_user, the true after
// it is settled, and the {} is the blockers list, which is written as [].
TEST(CommerceRunConfirmResponseBuild, AConfirmationBuiltFieldByFieldReadsLikeAReply)
{
    // What the checkout flow records when a status reply reports the order placed.
    const CommerceRunConfirmResponse placed{"r1",
                                            CommerceRunState::kOrderPlaced,
                                            CommerceRunStep::kOrderPlaced,
                                            "Order placed.",
                                            false,
                                            true,
                                            std::nullopt,
                                            {},
                                            CommerceRunState::kOrderPlaced,
                                            std::nullopt,
                                            std::nullopt,
                                            std::nullopt,
                                            std::nullopt};
    const QJsonObject expected = jsonObject(R"({"run_id":"r1","state":"order_placed","step_key":"order_placed",
        "message":"Order placed.","requires_user":false,"settled":true,"blockers":[],"safety_status":"order_placed"})");
    // The five empty optionals leave no keys behind, so 8 of the 13 keys remain. Decoding those
    // again must succeed, which shows that a confirmation made in code holds everything the
    // decoder requires.
    EXPECT_EQ(placed.encode(), expected);
    EXPECT_EQ(CommerceRunConfirmResponse::decode(expected)->encode(), expected);
}

// The match is exact and case-sensitive: "Cancelled" and the shorter "cancel" are not final.
// Neither is "order_placed", even though the confirmation built above carries that state with
// settled set to true.
TEST(CommerceRunVocabulary, FinalStatesTakeBothSpellingsOfCancelled)
{
    for (const char* state : {"completed", "settled", "failed", "blocked", "canceled", "cancelled"})
        EXPECT_TRUE(CommerceRunState::isFinal(QString::fromLatin1(state))) << state;
    for (const char* state : {"running", "waiting_for_user", "order_placed", "Cancelled", "cancel", ""})
        EXPECT_FALSE(CommerceRunState::isFinal(QString::fromLatin1(state))) << state;
}

} // namespace
