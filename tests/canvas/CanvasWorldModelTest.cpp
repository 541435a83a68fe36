/*
 * Checks when the canvas world model sends its set-up and health reads, which replies it accepts,
 * and what it asks for in return. The fixture's hooks keep each completion, so a test sends a
 * read, looks at the in-flight state, then answers with a reply or a failure. Set-up reads are
 * given their time as an argument, while health reads go by the fake clock. Tests run the event
 * loop before checking, as some of the model's work happens in a later turn. The last test covers
 * the static function that turns source health into display rows.
 */
#include "canvas/world/CanvasWorldModel.h"
#include "foundation/notify/NotificationBus.h"

#include "FakeClock.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

GraphSetup setupOf(const QString& state, std::optional<QString> reason = {}, const QString& scoring = "running")
{
    GraphSetup s;
    s.state = state;
    s.reason = std::move(reason);
    s.scoring.status = scoring;
    return s;
}

// The set-up ends at 11:00:00 and its scoring a minute earlier. The argument moves only the
// set-up's own time, so a test can change one and keep the other; nullopt gives a ready set-up
// with no known completion time.
GraphSetup ready(std::optional<QString> completedAt = "2026-03-02T11:00:00Z")
{
    GraphSetup s = setupOf("ready", {}, "completed");
    s.completed_at = completedAt;
    s.scoring.completed_at = QStringLiteral("2026-03-02T10:59:00Z");
    return s;
}

SourceHealth health(const QString& key, bool connected, qint64 messages = 0)
{
    SourceHealth h;
    h.source = key;
    h.connected = connected;
    h.messages_count = messages;
    return h;
}

// The user travels in the token's sub claim. Without a user there is no session at all, which is
// the signed-out case.
std::optional<AuthSessionSnapshot> sessionFor(const std::optional<QString>& user)
{
    if (!user)
        return std::nullopt;
    return AuthSessionSnapshot{JwtBuilder().sub(*user).token(), QStringLiteral("refresh"), QStringLiteral("s-1"),
                               QStringLiteral("r-1")};
}

// The model over hooks that hold every fetch and record every call, in order.
class CanvasWorldModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    std::optional<QString> account = QStringLiteral("user-a"); // the session file's user, and the account hook's
    qint64 graphRequest = 7;
    // When each graph request went out; empty: no times known.
    QList<std::pair<qint64, QDateTime>> graphRequestsSent;
    std::optional<qint64> graphRequestSucceeded;
    QList<CanvasWorldModel::GraphSetupCompletion> setupFetches;
    QList<CanvasWorldModel::HealthCompletion> healthFetches;
    QStringList calls;
    // Declared last because make() runs during construction and its hooks capture this: the
    // members above are initialised before the model and destroyed after it.
    std::unique_ptr<CanvasWorldModel> model = make();

    std::unique_ptr<CanvasWorldModel> make()
    {
        CanvasWorldModel::Hooks h;
        h.fetchGraphSetup = [this](CanvasWorldModel::GraphSetupCompletion done) {
            setupFetches.append(std::move(done));
        };
        h.currentAccount = [this] { return account; };
        h.onGraphReady = [this] { calls.append("onGraphReady"); };
        h.graphRequest = [this] { return graphRequest; };
        // Decided once per model: graphRequestsSent must be filled before make() runs, or the
        // model has to work without send times.
        if (!graphRequestsSent.isEmpty()) {
            h.graphRequestSentBefore = [this](const QDateTime& time) {
                qint64 latest = 0;
                // Picks the last listed request sent strictly before the time, so the list must
                // run from oldest to newest. With 7 sent a day before 11:00:00 and 8 at 11:00:20,
                // asking for 11:00:10 gives 7; 0 means none.
                for (const auto& [request, at] : graphRequestsSent)
                    latest = at < time ? request : latest;
                return latest;
            };
        }
        h.graphRequestSucceeded = [this] { return graphRequestSucceeded; };
        h.advanceSetup = [this] { calls.append("advanceSetup"); };
        h.fetchHealth = [this](CanvasWorldModel::HealthCompletion done) {
            calls.append("fetchHealth");
            healthFetches.append(std::move(done));
        };
        h.fetchStatus = [this] { calls.append("fetchStatus"); };
        return std::make_unique<CanvasWorldModel>(
            h, [this] { return sessionFor(account); }, clock);
    }

    QDateTime now() const { return clock->now(); }
    static void settle() { QCoreApplication::processEvents(); }

    // Answers the oldest held read. If none is held, the ASSERT leaves only this helper, and the
    // calling test carries on with the failure recorded.
    void answerSetup(const std::optional<GraphSetup>& reply)
    {
        ASSERT_FALSE(setupFetches.isEmpty());
        setupFetches.takeFirst()(reply);
        settle();
    }
    // A forced read answered at once.
    void read(const std::optional<GraphSetup>& reply)
    {
        // Forcing skips the throttle but not the in-flight check: with a read already held,
        // nothing new is sent and the reply goes to the older read.
        model->refreshGraphSetup(true, now());
        answerSetup(reply);
    }
};

// The wait depends on what the first reply left behind. A ready set-up whose scored rings are not
// loaded still counts as setting up, so it is read again at 11 s, while a failed read waits like a
// finished set-up. The longer limit is inclusive: nothing goes at 59 s, a read goes at exactly 60
// s.
TEST_F(CanvasWorldModelTest, UnforcedSetUpReadsWaitTenSecondsWhileSettingUpAndSixtyOtherwise)
{
    const struct {
        const char* name;
        std::optional<GraphSetup> setup; // the first reply
        int secondAfter;
        int sent;
    } rows[] = {
        {"setting up, 5 s", setupOf("importing"), 5, 1},
        {"setting up, 11 s", setupOf("importing"), 11, 2},
        {"awaiting scored rings, 11 s", ready(), 11, 2},
        {"set up, 11 s", setupOf("waiting", QStringLiteral("sources_not_chosen")), 11, 1},
        {"set up, 59 s", setupOf("waiting", QStringLiteral("sources_not_chosen")), 59, 1},
        {"set up, 60 s", setupOf("waiting", QStringLiteral("sources_not_chosen")), 60, 2},
        {"read failed, 11 s", std::nullopt, 11, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model = make();
        setupFetches.clear();
        model->refreshGraphSetup(false, now());
        ASSERT_EQ(setupFetches.size(), 1) << "the first read always goes";
        EXPECT_TRUE(model->setupInFlight());
        answerSetup(row.setup);
        model->refreshGraphSetup(false, now().addSecs(row.secondAfter));
        // The row's count includes the first read, which answerSetup already took out of the list,
        // so 2 sent leaves one held.
        EXPECT_EQ(setupFetches.size(), row.sent - 1);
    }
}

TEST_F(CanvasWorldModelTest, InFlightAndSignedOutReadsSendNothing)
{
    model->refreshGraphSetup(false, now());
    model->refreshGraphSetup(true, now().addSecs(100));
    EXPECT_EQ(setupFetches.size(), 1) << "a forced call waits for the read in flight";
    // The refused call at +100 s must not move this time, or repeated calls would postpone the
    // next unforced read without sending anything.
    EXPECT_EQ(model->setupLastRequestedAt(), now());

    account.reset();
    model = make();
    model->refreshGraphSetup(true, now());
    model->refreshHealth(true);
    // The one completion still held came from the previous model; the signed-out model added none,
    // although its reads were forced.
    EXPECT_EQ(setupFetches.size(), 1);
    EXPECT_TRUE(healthFetches.isEmpty());
    EXPECT_FALSE(model->setupInFlight());
    EXPECT_FALSE(model->inFlight());
    EXPECT_EQ(model->setupLastRequestedAt(), std::nullopt);
    EXPECT_TRUE(calls.isEmpty());
}

// The failed flag alone ends the setting-up state, since the set-up that is kept still says
// importing. Each reply emits at most one change signal, however many values it alters.
TEST_F(CanvasWorldModelTest, AFailedReadKeepsTheOldSetUpAndEndsSettingUp)
{
    QSignalSpy changed(model.get(), &CanvasWorldModel::changed);
    read(setupOf("importing"));
    EXPECT_TRUE(model->isSettingUp());
    EXPECT_EQ(changed.size(), 1);
    read(std::nullopt);
    EXPECT_EQ(model->graphSetup(), setupOf("importing"));
    EXPECT_TRUE(model->setupReadFailed());
    EXPECT_FALSE(model->setupInFlight());
    EXPECT_FALSE(model->isSettingUp());
    EXPECT_EQ(changed.size(), 2);
    read(std::nullopt);
    EXPECT_EQ(changed.size(), 2) << "nothing published changed";
}

// A reply counts only while the model exists, has not been reset since the read and still serves
// the same account. The steps share one model and build on each other, so their order matters.
TEST_F(CanvasWorldModelTest, StaleRepliesChangeNothing)
{
    // After a reset.
    model->refreshGraphSetup(true, now());
    model->refreshHealth(true);
    model->reset();
    setupFetches.takeFirst()(setupOf("importing"));
    healthFetches.takeFirst()(OAuthHealth{});
    settle();
    EXPECT_EQ(model->graphSetup(), std::nullopt);
    EXPECT_EQ(model->health(), std::nullopt);
    EXPECT_FALSE(model->setupInFlight());
    EXPECT_FALSE(model->inFlight());

    // For account A, after the session switched to B: dropped, still in flight until the notification's reset.
    model->refreshGraphSetup(true, now());
    // The model has not been notified yet, so it can notice the switch only by comparing accounts
    // when the reply arrives.
    account = QStringLiteral("user-b");
    answerSetup(setupOf("importing"));
    EXPECT_EQ(model->graphSetup(), std::nullopt);
    EXPECT_TRUE(model->setupInFlight());
    const qint64 generation = model->generation();
    NotificationBus::defaultBus().post(QString::fromLatin1(kAuthStateChangedNotification));
    EXPECT_TRUE(model->setupInFlight()) << "the check runs in a later turn";
    settle();
    EXPECT_FALSE(model->setupInFlight());
    EXPECT_EQ(model->lastAccount(), "user-b");
    EXPECT_EQ(model->generation(), generation + 1);

    // A notification for the same account.
    read(setupOf("importing"));
    NotificationBus::defaultBus().post(QString::fromLatin1(kAuthStateChangedNotification));
    settle();
    // Still just the one reset from the switch: resetting again for the same account would throw
    // away the set-up just read.
    EXPECT_EQ(model->generation(), generation + 1);
    EXPECT_EQ(model->graphSetup(), setupOf("importing"));

    // A destroyed model ignores its reply, and its observer is gone.
    model->refreshGraphSetup(true, now());
    // This is the unique_ptr's reset, which destroys the model, unlike the model's own reset()
    // above. Nothing is left to query, so the step only requires that the late completion and the
    // notification do no harm.
    model.reset();
    setupFetches.takeFirst()(setupOf("ready"));
    NotificationBus::defaultBus().post(QString::fromLatin1(kAuthStateChangedNotification));
    settle();
}

// The request number shows which reply set the mark: 7 means the reply under test asked for a
// reload, 3 means the earlier scored result still holds, and nullopt means scoring is running
// again and no result counts. No send times are known here, so the model records the current
// request number.
TEST_F(CanvasWorldModelTest, RingsReadyRepliesReloadTheRelationshipsOnlyWhenTheScoredResultChanged)
{
    // This and scoringRunDone differ only in the reason. Moving between them changes whether the
    // set-up is in progress but not the scored result, so no reload may follow.
    GraphSetup waitingForCalls = setupOf("scoring", QStringLiteral("waiting_for_calls"), "completed");
    waitingForCalls.scoring.completed_at = QStringLiteral("2026-03-02T10:59:00Z");
    GraphSetup scoringRunDone = setupOf("scoring", {}, "completed");
    scoringRunDone.scoring.completed_at = waitingForCalls.scoring.completed_at;
    GraphSetup rescored = ready();
    rescored.scoring.completed_at = QStringLiteral("2026-03-02T11:30:00Z");
    const QStringList reload{"onGraphReady", "advanceSetup"};
    const struct {
        const char* name;
        QList<GraphSetup> before; // answered first (request number 3), then the rings count as loaded
        GraphSetup reply;         // answered with request number 7
        QStringList calls;
        std::optional<qint64> readyAfter;
        bool loaded;
    } rows[] = {
        {"first rings-ready reply", {setupOf("importing")}, ready(), reload, 7, false},
        {"first reply of all", {}, ready(), reload, 7, false},
        {"the same reply again", {ready()}, ready(), {}, 3, true},
        {"scoring completed later", {ready()}, rescored, reload, 7, false},
        {"set-up completed later", {ready()}, ready("2026-03-02T11:40:00Z"), reload, 7, false},
        {"set-up completion first known", {ready(std::nullopt)}, ready(), reload, 7, false},
        {"became ready", {waitingForCalls}, ready(), reload, 7, false},
        {"not ready, scoring running", {ready()}, setupOf("failed"), {}, std::nullopt, false},
        {"not ready, scoring completed", {ready()}, setupOf("failed", {}, "completed"), {}, 3, true},
        {"in progress", {ready()}, setupOf("importing", {}, "completed"), {"advanceSetup"}, 3, true},
        {"left progress with a reload", {setupOf("importing")}, waitingForCalls, reload, 7, false},
        {"left progress without a reload",
         {waitingForCalls, scoringRunDone},
         waitingForCalls,
         {"advanceSetup"},
         3,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model = make();
        graphRequest = 3;
        for (const GraphSetup& before : row.before)
            read(before);
        if (!row.before.isEmpty())
            model->setScoredRingsLoaded(true);
        calls.clear();
        graphRequest = 7;
        read(row.reply);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(model->graphSetup(), row.reply);
        EXPECT_EQ(model->readyAfterGraphRequest(), row.readyAfter);
        EXPECT_EQ(model->scoredRingsLoaded(), row.loaded);
        EXPECT_EQ(model->isReady(), row.reply.state == "ready" && row.loaded);
    }
}

// Rows count for the rings a read finds ready when they went out after the servers had the scores: after the time
// the reply gives for them (a few seconds of clock difference allowed), or without a time, after the reply came.
// Such a request, under way or answered, spares the reload its own ask. The turn a request went out in says nothing:
// one sent with the read may be answered before the scoring ended.
TEST_F(CanvasWorldModelTest, RowsCountForTheRingsWhenTheyWentOutAfterTheScores)
{
    // This becomes the set-up's completion time, while ready() keeps 10:59:00 for the scoring. The
    // later time must decide: at -2 s, request 8 went out at 10:59:58, which is 58 s after the
    // scoring time, and still does not count.
    const QDateTime scored = QDateTime::fromString(QStringLiteral("2026-03-02T11:00:00Z"), Qt::ISODate);
    const struct {
        const char* name;
        qint64 secondsAfterScores; // when request 8 went out (request 7 went long before)
        std::optional<qint64> answered;
        bool timeGiven;
        std::optional<qint64> readyAfter;
        QStringList calls;
        bool loaded;
    } rows[] = {
        {"after the scores, answered", 20, 8, true, 7, {"advanceSetup"}, true},
        {"after the scores, under way", 20, 7, true, 7, {"advanceSetup"}, false},
        {"with the read, before the scores ended", -2, 8, true, 8, {"onGraphReady", "advanceSetup"}, false},
        {"within the clock difference", 3, 8, true, 8, {"onGraphReady", "advanceSetup"}, false},
        {"no time given", 3600, 8, false, 8, {"onGraphReady", "advanceSetup"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The clock allowance lies between two rows: 3 s after the scores is too close, 20 s is
        // enough. At 20 s the last request sent before the limit is 7, so request 8 counts; at 3 s
        // it is 8 itself, so only a later request would.
        graphRequestsSent = {{7, scored.addDays(-1)}, {8, scored.addSecs(row.secondsAfterScores)}};
        model = make();
        calls.clear();
        graphRequest = 8;
        graphRequestSucceeded = row.answered;
        GraphSetup reply = ready(scored.toString(Qt::ISODate));
        // With both times gone the model falls back to the current number, 8, so even a request
        // sent an hour after 11:00 does not count.
        if (!row.timeGiven) {
            reply.completed_at.reset();
            reply.scoring.completed_at.reset();
        }
        read(reply);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(model->readyAfterGraphRequest(), row.readyAfter);
        EXPECT_EQ(model->scoredRingsLoaded(), row.loaded);
    }
}

// Three reads go out: at 0 s, which succeeds, at 30 s, which fails, and straight after that
// failure. The calls refused in between, one with a read in flight and one at 29 s, do not ask for
// the status either.
TEST_F(CanvasWorldModelTest, HealthIsThrottledAfterASuccessOnlyAndAsksForTheStatusAfterEachSend)
{
    QSignalSpy changed(model.get(), &CanvasWorldModel::changed);
    model->refreshHealth(false);
    EXPECT_EQ(calls, (QStringList{"fetchHealth", "fetchStatus"}));
    model->refreshHealth(true);
    EXPECT_EQ(healthFetches.size(), 1) << "one read in flight at most";

    OAuthHealth first;
    first.sources = {health("imessage", true)};
    healthFetches.takeFirst()(first);
    settle();
    EXPECT_EQ(model->health(), first);
    EXPECT_EQ(model->lastLoaded(), now());
    EXPECT_EQ(changed.size(), 1);

    clock->advance(std::chrono::seconds(29));
    model->refreshHealth(false);
    EXPECT_TRUE(healthFetches.isEmpty()) << "29 s after a success";
    clock->advance(std::chrono::seconds(1));
    model->refreshHealth(false);
    ASSERT_EQ(healthFetches.size(), 1);
    healthFetches.takeFirst()(std::nullopt);
    settle();
    EXPECT_EQ(model->health(), first);
    EXPECT_EQ(model->lastLoaded(), now().addSecs(-30));
    EXPECT_FALSE(model->inFlight());
    EXPECT_EQ(changed.size(), 1);

    // Throttled by the last success only: the next unforced read goes at once.
    model->refreshHealth(false);
    EXPECT_EQ(healthFetches.size(), 1);
    EXPECT_EQ(calls.count("fetchStatus"), 3);
}

// A disconnected source is listed only if it has messages: whatsapp with 3 shows as paused,
// imessage with 0 is left out. The age comes from the last sync or, as for calls, from the newest
// message; with neither, as for x, the row just says connected.
TEST_F(CanvasWorldModelTest, SourceRowsListConnectedSourcesFirstAndAtMostFive)
{
    const auto connected = [](const QString& key) { return health(key, true); };
    const auto paused = [](const QString& key, qint64 messages) { return health(key, false, messages); };
    SourceHealth reconnectFalse = connected("gmail");
    reconnectFalse.ingestion_state_last_error = QStringLiteral("Rate limit");
    // An explicit false outweighs the error text, so the row shows its sync age: 11:57:00.250 to
    // 12:00:00 is 2 min 59.75 s, cut down to 2m.
    reconnectFalse.ingestion_state_needs_reconnect = false;
    reconnectFalse.ingestion_state_last_synced_at = QStringLiteral("2026-03-02T11:57:00.250Z");
    SourceHealth erred = connected("Slack_DM");
    erred.ingestion_state_last_error = QStringLiteral("token revoked");
    SourceHealth reconnect = connected("contacts");
    reconnect.ingestion_state_needs_reconnect = true;
    SourceHealth emptyError = connected("calls");
    emptyError.ingestion_state_last_error = QString();
    emptyError.messages_newest_ts = QStringLiteral("2026-03-01T12:00:00Z");
    SourceHealth unparsable = connected("chrome");
    unparsable.ingestion_state_last_synced_at = QStringLiteral("yesterday");
    const QDateTime at(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

    using Row = CanvasWorldModel::Row;
    EXPECT_TRUE(CanvasWorldModel::sourceRows(std::nullopt, at).isEmpty());
    EXPECT_EQ(CanvasWorldModel::sourceRows(
                  OAuthHealth{{paused("whatsapp", 3), paused("imessage", 0), reconnectFalse, erred, reconnect}}, at),
              (QList<Row>{{"gmail", "Gmail", true, "synced 2m ago"},
                          {"Slack_DM", "Slack Dm", false, "needs attention"},
                          {"contacts", "Contacts", false, "needs attention"},
                          {"whatsapp", "WhatsApp", false, "paused"}}));
    EXPECT_EQ(CanvasWorldModel::sourceRows(OAuthHealth{{emptyError, unparsable, connected("x")}}, at),
              (QList<Row>{{"calls", "Call history", true, "synced 1d ago"},
                          {"chrome", "Browser", true, "synced Never"},
                          {"x", "X", true, "connected"}}));

    OAuthHealth seven;
    for (const char* key : {"a", "b", "c", "d", "e", "f", "g"})
        seven.sources.append(connected(QString::fromLatin1(key)));
    // First in the input, yet it takes no place: connected sources are moved ahead before the list
    // is cut to five.
    seven.sources.prepend(paused("p", 9));
    const auto rows = CanvasWorldModel::sourceRows(seven, at);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.first().id, "a");
    EXPECT_EQ(rows.last().id, "e");
}

} // namespace
} // namespace orvane
