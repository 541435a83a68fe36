/*
 * Pins down how JSON replies about pending features, feature results and graph set-up become C++
 * values, and which English texts are built from the set-up values. Most tests walk a table of
 * rows: JSON goes through parse() into a decode(), which yields an optional, and the result is
 * compared with a whole expected struct or with no value. The graph set-up tests instead build
 * values with setup() and source(), then ask for predicates, headlines and status lines. Anything
 * that depends on the time takes kNow, so elapsed times come out the same on every run.
 */
#include "canvas/world/CanvasWorldModel.h"
#include "engine/GraphSetup.h"
#include "engine/PendingFeature.h"

#include "QtPrinters.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

// Malformed JSON, or a top level that isn't an object, records a failure with the text but doesn't
// stop the test: the caller then gets an empty object. A row that expects decoding to fail would
// still be marked as failed by a typo in its JSON.
QJsonObject parse(const QByteArray& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    EXPECT_TRUE(doc.isObject()) << text.toStdString();
    return doc.object();
}

// Fixed at noon UTC, so a start of 11:59:30Z is exactly 30 seconds old. Changing it shifts the
// expected elapsed texts below.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

TEST(PendingFeature, AbsentOrNullKeysTakeTheirDefaultsAndWrongTypesFail)
{
    // Holds the required keys without the surrounding braces, so a row can append its own keys
    // before the object is closed. Each non-empty extra therefore has to begin with a comma.
    const char* required = R"("feature_key": "contacts_sync_v1", "description": "Sync", "requires_local_access": true,
                              "estimated_duration_sec": 30, "status": "pending")";
    // The initialisers are positional. After the five required values come auto_runnable (true by
    // default), graph_setup (false), blocked_reason (none), attempt_count (0) and next_retry_at
    // (none); reordering the struct's fields would break these lists.
    PendingFeature defaults{"contacts_sync_v1", "Sync", true,        30, "pending", true, false,
                            std::nullopt,       0,      std::nullopt};
    PendingFeature full{"contacts_sync_v1",    "Sync", true, 30, "pending", false, true, "no_access", 3,
                        "2026-03-02T12:00:00Z"};
    const struct {
        const char* name;
        // An absent key and an explicit null must give the same value, an unknown key is ignored,
        // and an optional key of the wrong type, such as "3" for attempt_count, fails the decode
        // instead of falling back to its default.
        QString extra;
        std::optional<PendingFeature> expected;
    } rows[] = {
        {"absent", "", defaults},
        {"null", R"(, "auto_runnable": null, "graph_setup": null, "attempt_count": null, "blocked_reason": null,
                     "next_retry_at": null)",
         defaults},
        {"given", R"(, "auto_runnable": false, "graph_setup": true, "attempt_count": 3, "blocked_reason": "no_access",
                      "next_retry_at": "2026-03-02T12:00:00Z", "unknown": [1])",
         full},
        {"wrong-typed optional", R"(, "attempt_count": "3")", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = PendingFeature::decode(
            parse(("{" + QString::fromLatin1(required) + row.extra + "}").toUtf8()));
        // This has to be an ASSERT: it leaves the test when only one side has a value, so the
        // dereference below never touches an empty optional.
        ASSERT_EQ(decoded.has_value(), row.expected.has_value());
        if (row.expected) {
            EXPECT_EQ(*decoded, *row.expected);
        }
    }

    // One entry with a wrong-typed or missing required key fails the whole list.
    for (const char* bad :
         {R"("requires_local_access": "yes")", R"("estimated_duration_sec": 1.5)", R"("status": null)"}) {
        SCOPED_TRACE(bad);
        QString second = QString::fromLatin1(required);
        // Takes the text between the first and second quote, so the fragment "status": null gives
        // status. The fragment thus names the key it is to replace.
        const QString key = QString::fromLatin1(bad).section(u'"', 1, 1);
        // The pattern runs from the key to the next comma or the end of the text. That works only
        // while no value in the required fragment contains a comma; status comes last and is
        // matched up to the end.
        second.replace(QRegularExpression(QStringLiteral("\"%1\": [^,]+").arg(key)), QString::fromLatin1(bad));
        // The first entry stays valid, so a rejected list can only be due to the second one.
        const QString list = "{\"features\": [{" + QString::fromLatin1(required) + "}, {" + second + "}]}";
        EXPECT_FALSE(PendingFeaturesResponse::decode(parse(list.toUtf8())).has_value());
    }
    // The features key is required, yet an empty array is a valid reply that equals a
    // default-constructed response.
    EXPECT_FALSE(PendingFeaturesResponse::decode(parse(R"({"items": []})")).has_value());
    EXPECT_EQ(PendingFeaturesResponse::decode(parse(R"({"features": []})")), PendingFeaturesResponse{});
}

// The two optional parts are treated differently. A summary that isn't an object of texts, such as
// {"imported": 12} or ["x"], is dropped and the rest of the reply survives, whereas a numeric
// lease_id fails the whole reply, as does an absent feature_key or status.
TEST(ApplyFeatureResponse, TheSummaryNeverFailsTheReplyButTheKeysDo)
{
    const QMap<QString, QString> summary{{"imported", "12"}};
    const struct {
        const char* json;
        // Positional order is feature_key, status, lease_id, blocked_reason, error,
        // result_summary. The row with "e" and "b" gives its JSON keys in the other order, which
        // shows that the values are placed by key.
        std::optional<ApplyFeatureResponse> expected;
    } rows[] = {
        {R"({"feature_key": "k", "status": "running", "lease_id": "L1"})",
         ApplyFeatureResponse{"k", "running", "L1", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"feature_key": "k", "status": "completed", "result_summary": {"imported": "12"}})",
         ApplyFeatureResponse{"k", "completed", std::nullopt, std::nullopt, std::nullopt, summary}},
        {R"({"feature_key": "k", "status": "completed", "result_summary": {"imported": 12}})",
         ApplyFeatureResponse{"k", "completed", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"feature_key": "k", "status": "completed", "result_summary": ["x"], "error": "e", "blocked_reason": "b"})",
         ApplyFeatureResponse{"k", "completed", std::nullopt, "b", "e", std::nullopt}},
        {R"({"feature_key": "k", "status": "completed", "result_summary": null})",
         ApplyFeatureResponse{"k", "completed", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"status": "completed"})", std::nullopt},
        {R"({"feature_key": "k"})", std::nullopt},
        {R"({"feature_key": "k", "status": "running", "lease_id": 7})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto decoded = ApplyFeatureResponse::decode(parse(row.json));
        ASSERT_EQ(decoded.has_value(), row.expected.has_value());
        if (row.expected) {
            EXPECT_EQ(*decoded, *row.expected);
        }
    }
    // decode() also accepts a bare JSON value, and one that isn't an object gives no value.
    EXPECT_FALSE(ApplyFeatureResponse::decode(QJsonValue(QStringLiteral("completed"))).has_value());
}

// Stricter than ApplyFeatureResponse: a summary holding a number, or one that is plain text, fails
// the whole result here. On the other hand feature_key may be absent, and only status is required.
TEST(LocalFeatureResult, APresentSummaryMustHoldTexts)
{
    const struct {
        const char* json;
        std::optional<LocalFeatureResult> expected;
    } rows[] = {
        {R"({"status": "completed"})",
         LocalFeatureResult{std::nullopt, "completed", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"feature_key": "k", "status": "blocked", "blocked_reason": "fda", "summary": {"rows": "3"}})",
         LocalFeatureResult{"k", "blocked", "fda", std::nullopt, QMap<QString, QString>{{"rows", "3"}}}},
        {R"({"status": "completed", "summary": {"rows": 3}})", std::nullopt},
        {R"({"status": "completed", "summary": "3 rows"})", std::nullopt},
        {R"({"feature_key": "k"})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const auto decoded = LocalFeatureResult::decode(parse(row.json));
        ASSERT_EQ(decoded.has_value(), row.expected.has_value());
        if (row.expected) {
            EXPECT_EQ(*decoded, *row.expected);
        }
    }
}

// Fills in just the state, the reason and the scoring status; other fields keep their defaults.
// Scoring is "running" unless given, which the headline rows below rely on.
GraphSetup setup(const QString& state, std::optional<QString> reason, const QString& scoring = "running")
{
    GraphSetup s;
    s.state = state;
    s.reason = std::move(reason);
    s.scoring.status = scoring;
    return s;
}

TEST(GraphSetup, DecodesAndComparesFieldByField)
{
    // The null duration_s must decode as no value and the unknown key "extra" must be ignored, so
    // neither appears in the expected value.
    const auto decoded = GraphSetup::decode(parse(R"({
        "state": "importing", "started_at": "2026-03-02T11:59:00Z", "duration_s": null,
        "sources": [{"source": "imessage", "status": "running", "accepted_count": 1200},
                    {"source": "ios_calls", "status": "waiting", "pending_calls": 4, "duration_s": 2.5}],
        "scoring": {"status": "pending"}, "extra": true})"));
    ASSERT_TRUE(decoded.has_value());
    GraphSetup expected = setup("importing", std::nullopt, "pending");
    expected.started_at = "2026-03-02T11:59:00Z";
    // The last three positions are duration_s, accepted_count and pending_calls: the 2.5 and the 4
    // of the second source land in the fifth and seventh places.
    expected.sources = {{"imessage", "running", std::nullopt, std::nullopt, std::nullopt, 1200, std::nullopt},
                        {"ios_calls", "waiting", std::nullopt, std::nullopt, 2.5, std::nullopt, 4}};
    EXPECT_EQ(*decoded, expected);

    // Equality depends on the order of the sources, so the same two entries swapped count as a
    // different set-up.
    GraphSetup reordered = expected;
    std::swap(reordered.sources[0], reordered.sources[1]);
    EXPECT_NE(reordered, expected);
    // Changes one timestamp inside the nested scoring value, which shows that the comparison
    // reaches into it.
    GraphSetup otherRun = expected;
    otherRun.scoring.completed_at = "2026-03-02T12:00:00Z";
    EXPECT_NE(otherRun, expected);

    // Fails because scoring is absent, even though state and sources are fine. The next check
    // supplies scoring and fails on a source without a status.
    EXPECT_FALSE(GraphSetup::decode(parse(R"({"state": "ready", "sources": []})")).has_value());
    EXPECT_FALSE(GraphSetup::decode(parse(R"({"state": "ready", "scoring": {"status": "completed"},
                                               "sources": [{"source": "gmail"}]})"))
                     .has_value());
}

TEST(GraphSetup, PredicatesOverStateReasonAndScoring)
{
    const struct {
        const char* state;
        std::optional<QString> reason;
        const char* scoring;
        // The three answers are independent. State "scoring" with reason waiting_for_calls is
        // ready when scoring is completed and none of the three while it runs, but
        // waiting_for_scoring_slot stays in progress even with scoring completed. A ready set-up
        // with sources_not_chosen is both ready and in need of a choice, and "paused" is none of
        // them.
        bool inProgress, ready, needsChoice;
    } rows[] = {
        {"waiting", std::nullopt, "pending", true, false, false},
        {"importing", std::nullopt, "pending", true, false, false},
        {"importing", "sources_not_chosen", "pending", false, false, true},
        {"scoring", "building_relationships", "running", true, false, false},
        {"scoring", "waiting_for_calls", "completed", false, true, false},
        {"scoring", "waiting_for_calls", "running", false, false, false},
        {"scoring", "waiting_for_scoring_slot", "completed", true, false, false},
        {"ready", std::nullopt, "completed", false, true, false},
        {"ready", "sources_not_chosen", "completed", false, true, true},
        {"failed", std::nullopt, "running", false, false, true},
        {"blocked", "scoring_needs_attention", "running", false, false, true},
        {"paused", std::nullopt, "running", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.state) + " / " + row.reason.value_or("-").toStdString() + " / " + row.scoring);
        const GraphSetup s = setup(row.state, row.reason, row.scoring);
        EXPECT_EQ(s.isInProgress(), row.inProgress);
        EXPECT_EQ(s.ringsReady(), row.ready);
        EXPECT_EQ(s.needsSourceChoice(), row.needsChoice);
    }
}

// Leaves the five optional fields empty, so a test sets only what its status line should show.
GraphSetup::Source source(const QString& key, const QString& status)
{
    return GraphSetup::Source{key, status, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

TEST(GraphSetup, HeadlinesAndDetails)
{
    const QString provisional =
        "Open Settings to check source access and retry. Ring placements are still provisional.";
    const QString updating = "People and ring placements update as your history is imported and scored. Summaries "
                             "continue afterward.";
    const struct {
        const char* state;
        // A reason counts only in certain states. sources_not_chosen changes the text for
        // "waiting" but not for "failed", "ready" or "unknown", and scoring_needs_attention
        // changes the detail for "blocked" but not for "scoring".
        std::optional<QString> reason;
        const char* headline;
        QString detail;
    } rows[] = {
        {"importing", "waiting_for_calls", "Importing your history", updating},
        {"scoring", "waiting_for_scoring_slot", "Waiting to score your rings",
         "Your history is ready. Scoring is queued and will retry automatically. Ring placements are still provisional."},
        {"scoring", "building_relationships", "Building relationship history", updating},
        {"scoring", "preparing_people", "Merging people across sources", updating},
        {"scoring", "scoring_needs_attention", "Placing people in your rings", updating},
        {"scoring", std::nullopt, "Placing people in your rings", updating},
        {"ready", "sources_not_chosen", "Your rings are ready",
         "Ring placements use your imported history. Summaries continue afterward."},
        {"blocked", "scoring_needs_attention", "Graph setup needs attention",
         "Ring scoring couldn't finish. Ring placements are still provisional."},
        {"blocked", std::nullopt, "Graph setup needs attention", provisional},
        {"failed", "sources_not_chosen", "Graph setup needs a retry", provisional},
        {"waiting", "sources_not_chosen", "Choose your sources", "Choose the sources Nembry can read in Settings."},
        {"waiting", std::nullopt, "Waiting to build your graph", updating},
        {"unknown", "sources_not_chosen", "Checking graph setup", updating},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.state) + " / " + row.reason.value_or("-").toStdString());
        // Scoring stays at the default "running" for each row, so the "ready" row also shows that
        // its headline follows the state, not the scoring status.
        const GraphSetup s = setup(row.state, row.reason);
        EXPECT_EQ(s.headline(), QString::fromLatin1(row.headline));
        EXPECT_EQ(s.detail(QLocale::c()), row.detail);
    }
    // Kept out of the table because its detail carries a call count, which the rows below cover.
    EXPECT_EQ(setup("scoring", "waiting_for_calls").headline(), "Your rings are taking shape");

    // N is the first pending_calls present, in source order; 1 without any.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Appends one source per entry, in order, and an empty entry stands for a source without
    // pending_calls. A zero is present all the same: {none, 0, 5} gives "0 calls are", not 5. The
    // 1500 row also checks that the count is grouped by the locale.
    const auto withCalls = [](QList<std::optional<qint64>> calls) {
        GraphSetup s = setup("scoring", "waiting_for_calls");
        for (const auto& n : calls) {
            s.sources.append(source("ios_calls", "completed"));
            s.sources.last().pending_calls = n;
        }
        return s;
    };
    const struct {
        QList<std::optional<qint64>> calls;
        const char* count;
    } counts[] = {
        {{}, "1 call is"},
        {{std::nullopt, 1, 5}, "1 call is"},
        {{std::nullopt, 0, 5}, "0 calls are"},
        {{1500}, "1,500 calls are"},
    };
    for (const auto& row : counts) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(withCalls(row.calls).detail(english),
                  "Your imported history has been scored. " + QString::fromLatin1(row.count)
                      + " pending; rings will update automatically when the remaining call history arrives. "
                        "Placements are still provisional.");
    }
}

TEST(GraphSetup, DurationsAndLines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<QString> started, completed;
        // A finite number of seconds wins over the timestamps: 20 beats a span of 75.5 seconds.
        // Without it the span runs from start to completion, or to kNow when the completion is
        // absent or unreadable, so "yesterday" still gives 30s. Without a readable start there is
        // no text.
        std::optional<double> seconds;
        // Fractions are cut off, not rounded: 59.99 gives 59s, and 11:59:30.250 to noon is 29.75
        // seconds, so 29s. From an hour on the text uses hours and minutes, as in 3900 = 3600 +
        // 300, "1h 5m". Negative spans, such as a start after kNow, become 0s.
        std::optional<QString> text;
    } durations[] = {
        {std::nullopt, std::nullopt, 42.9, "42s"},
        {std::nullopt, std::nullopt, 303, "5m 3s"},
        {std::nullopt, std::nullopt, 3900, "1h 5m"},
        {std::nullopt, std::nullopt, 59.99, "59s"},
        {std::nullopt, std::nullopt, 3599, "59m 59s"},
        {std::nullopt, std::nullopt, -12, "0s"},
        {std::nullopt, std::nullopt, nan, std::nullopt},
        {std::nullopt, std::nullopt, inf, std::nullopt},
        {"2026-03-02T11:00:00Z", "2026-03-02T11:01:15.500Z", 20, "20s"},
        {"2026-03-02T11:00:00Z", "2026-03-02T11:01:15.500Z", std::nullopt, "1m 15s"},
        {"2026-03-02T11:59:30.250Z", std::nullopt, std::nullopt, "29s"},
        {"2026-03-02T11:59:30Z", "yesterday", std::nullopt, "30s"},
        {"2026-03-02T12:00:30Z", std::nullopt, std::nullopt, "0s"},
        {"half past eleven", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "2026-03-02T11:59:30Z", std::nullopt, std::nullopt},
    };
    for (const auto& row : durations) {
        SCOPED_TRACE(row.started.value_or("-").toStdString() + " " + std::to_string(row.seconds.value_or(-1)));
        EXPECT_EQ(formatSetupDuration(row.started, row.completed, row.seconds, kNow), row.text);
    }

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    auto imported = source("imessage", "completed");
    imported.accepted_count = 1200;
    imported.duration_s = 75;
    auto plain = source("gmail", "completed");
    // A completed source with a start but no end or duration must not show time elapsed up to now,
    // as that would keep growing after the import was done.
    auto startedOnly = source("contacts", "completed");
    startedOnly.started_at = "2026-03-02T11:59:30Z";
    auto running = source("whatsapp", "running");
    running.started_at = "2026-03-02T11:59:30Z";
    // Copies the running source and removes its start, leaving only the count: the line then reads
    // "7 imported" although the status is still running.
    auto runningCount = running;
    runningCount.accepted_count = 7;
    runningCount.started_at = std::nullopt;
    auto calls = source("ios_calls", "running");
    calls.pending_calls = 2;
    // Has both counts, to show that one pending call takes precedence over five accepted items,
    // even when the status is completed. noCalls differs only in its zero, which lets the accepted
    // count show again.
    auto oneCall = source("ios_calls", "completed");
    oneCall.pending_calls = 1;
    oneCall.accepted_count = 5;
    auto noCalls = oneCall;
    noCalls.pending_calls = 0;
    const struct {
        const char* name;
        GraphSetup::Source source;
        QLocale locale;
        const char* line;
    } lines[] = {
        {"count and duration", imported, english, "1,200 imported · 1m 15s"},
        {"grouped the German way", imported, german, "1.200 imported · 1m 15s"},
        {"nothing known", plain, english, "Imported"},
        {"a start alone is no duration", startedOnly, english, "Imported"},
        {"running", running, english, "Importing · 30s elapsed"},
        {"running with a count only", runningCount, english, "7 imported"},
        {"calls pending", calls, english, "2 calls pending · retries automatically"},
        {"one call pending", oneCall, english, "1 call pending · retries automatically"},
        {"no calls pending", noCalls, english, "5 imported"},
        {"off", source("a", "off"), english, "Off"},
        {"blocked", source("a", "blocked"), english, "Needs access"},
        {"failed", source("a", "failed"), english, "Import needs retry"},
        {"unavailable", source("a", "unavailable"), english, "Not available"},
        {"waiting", source("a", "waiting"), english, "Waiting to import"},
        {"pending", source("a", "pending"), english, "Waiting to import"},
        {"anything else", source("a", "queued"), english, "Checking import status"},
    };
    for (const auto& row : lines) {
        SCOPED_TRACE(row.name);
        // The expected lines contain a middle dot, which takes two bytes in UTF-8. Reading them as
        // Latin-1, as other tests here do with plain ASCII texts, would turn it into two
        // characters.
        EXPECT_EQ(row.source.statusLine(kNow, row.locale), QString::fromUtf8(row.line));
    }

    GraphSetup s = setup("ready", std::nullopt, "completed");
    EXPECT_EQ(s.scoringLine(kNow), "Rings ready");
    s.duration_s = 95;
    EXPECT_EQ(s.scoringLine(kNow), "Rings ready · took 1m 35s") << "a time taken, never a countdown";
    s.started_at = "2026-03-02T11:00:00Z"; // the set-up's own start never stands in for the scoring time
    // Leaves the start as the only time known. Counted up to kNow it would be an hour, but the
    // line must show no time at all.
    s.duration_s = std::nullopt;
    EXPECT_EQ(s.scoringLine(kNow), "Rings ready");

    // Without sources the result is an empty string.
    EXPECT_EQ(s.sourceLines(kNow, english), "");
    // The two sources with status "running" are left out of the joined text, even the one with
    // pending calls, while the three completed ones keep their order. There is no newline after
    // the last line.
    s.sources = {imported, running, plain, calls, oneCall};
    EXPECT_EQ(
        s.sourceLines(kNow, english),
        "iMessage: 1,200 imported · 1m 15s\nGmail: Imported\nCall history: 1 call pending · retries automatically");
}

// The whole key is looked up before it is split into words: "WhatsApp_Calls" gives "WhatsApp
// calls", not two capitalised words. An unknown key is split at underscores and each word gets one
// capital with the rest in lower case, so "LINKEDIN_web" becomes "Linkedin Web". Text after a
// colon keeps its case, and an empty account adds no brackets.
TEST(SourceDisplayName, KnownKeysInAnyCaseAndTheRestCapitalised)
{
    const struct {
        const char* key;
        const char* name;
    } rows[] = {
        {"imessage", "iMessage"},
        {"WhatsApp", "WhatsApp"},
        {"gmail", "Gmail"},
        {"Chrome", "Browser"},
        {"safari", "Browser"},
        {"chrome_ext", "Chrome Extension"},
        {"contacts", "Contacts"},
        {"ios_calls", "Call history"},
        {"calls", "Call history"},
        {"WhatsApp_Calls", "WhatsApp calls"},
        {"slack_dm", "Slack Dm"},
        {"LINKEDIN_web", "Linkedin Web"},
        // A source of one account: the kind's name, then the account as written.
        {"gmail:Demo@Nembry.test", "Gmail (Demo@Nembry.test)"},
        {"slack_dm:team-7", "Slack Dm (team-7)"},
        {"gmail:", "Gmail"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(sourceDisplayName(QString::fromLatin1(row.key)), QString::fromLatin1(row.name)) << row.key;
}

} // namespace
} // namespace orvane
