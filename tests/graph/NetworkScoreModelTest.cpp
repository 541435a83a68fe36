/*
 * Drives the score model through its whole life with a scripted request, a fake clock and a
 * switchable session: fetching, failing, refreshing by age, changing account and being destroyed.
 * A fetch leaves a completion pending in the server, the test answers it by index, and the queued
 * tasks then run so that the model's state can be checked. Several tests also turn the model into
 * a card look, to tie its flags to what the user sees. The last tests cover the decoding of a
 * reply and its ranking line.
 */
#include "graph/NetworkScoreModel.h"
#include "canvas/NetworkScoreCard.h"
#include "foundation/notify/NotificationBus.h"

#include "FakeClock.h"
#include "JwtBuilder.h"
#include "NetworkScoreFakes.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Two distinct token subjects; the model tells accounts apart by the subject of the session's
// token.
const QString kScoreAda = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kScoreBen = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// Must decode to exactly what sampleScore() returns, since tests compare the two. The "extra"
// member shows that unknown keys are ignored.
const QByteArray kScoreBody = R"({"score": 1284, "weekly_delta": 12, "percentile": 87.4, "cohort_size": 5120,
                                   "min_cohort": 500, "computed_at": "2026-01-01T03:00:00Z", "extra": [1]})";

// A model over a scripted request, a fake clock, a session the test switches and a bus of its own.
class NetworkScoreModelTest : public ::testing::Test {
protected:
    // Shared with the models, so advancing it here moves their time as well.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ScriptedScoreRequest server;
    NotificationBus bus;
    // Read anew at each session lookup. Changing it alone tells the model nothing; a notification
    // has to follow.
    std::optional<QString> signedIn = kScoreAda;

    std::unique_ptr<NetworkScoreModel> makeModel()
    {
        // The request and the session callback point into the fixture, so a model must not outlive
        // it. Tests hold models in locals, which are gone before the fixture's members.
        return std::make_unique<NetworkScoreModel>(
            server.request(), clock,
            [this]() -> std::optional<AuthSessionSnapshot> {
                if (!signedIn)
                    return std::nullopt;
                return AuthSessionSnapshot{JwtBuilder().sub(*signedIn).token(), QStringLiteral("refresh"),
                                           QStringLiteral("local"), QStringLiteral("1")};
            },
            bus);
    }

    // The user is set before the post so that the model's handler finds the new session, and the
    // posted events run last because the model handles the change in a queued task.
    void switchAccount(const std::optional<QString>& user)
    {
        signedIn = user;
        bus.post(QString::fromLatin1(kAuthStateChangedNotification));
        QCoreApplication::sendPostedEvents();
    }

    static NetworkScoreCardLook lookOf(const NetworkScoreModel& model)
    {
        return networkScoreCardLook(NetworkScoreCardState::of(model), QLocale(QStringLiteral("en_US")));
    }
};

TEST_F(NetworkScoreModelTest, CreationReadsTheAccountAndFetchesNothing)
{
    auto model = makeModel();
    EXPECT_EQ(model->lastAccount(), kScoreAda);
    EXPECT_EQ(server.sent(), 0);
    EXPECT_FALSE(model->score() || model->loading() || model->failed() || model->unsupported());

    signedIn.reset();
    EXPECT_EQ(makeModel()->lastAccount(), std::nullopt);
}

TEST_F(NetworkScoreModelTest, AReplySetsTheScoreAndTheTimeOfTheFetch)
{
    auto model = makeModel();
    model->fetch();
    EXPECT_TRUE(model->loading());
    server.answerBody(0, kScoreBody);
    EXPECT_EQ(model->score(), sampleScore());
    EXPECT_EQ(model->lastFetch(), clock->now());
    EXPECT_FALSE(model->loading() || model->failed() || model->unsupported());
    EXPECT_EQ(lookOf(*model).panel, NetworkScoreCardLook::Panel::score);
}

// 404 means the service has no score to offer: the card hides even with a score held, and the hourly
// refresh leaves the service alone until an hour has passed.
TEST_F(NetworkScoreModelTest, NotFoundHidesTheCardAndQuietensRefreshForAnHour)
{
    auto model = makeModel();
    model->fetch();
    server.answerBody(0, kScoreBody);
    // Moves the clock so that the check of lastFetch below can tell the 404's time from that of
    // the first reply: a 404 counts as a completed fetch.
    clock->advance(2h);
    model->fetch();
    server.answerError(0, EngineAPIError::notFound(QStringLiteral("Not found"), std::nullopt));

    EXPECT_TRUE(model->unsupported());
    // The score is kept, not cleared; the card is hidden by the unsupported flag alone.
    EXPECT_EQ(model->score(), sampleScore());
    EXPECT_EQ(model->lastFetch(), clock->now());
    EXPECT_FALSE(model->loading() || model->failed());
    EXPECT_EQ(lookOf(*model).panel, NetworkScoreCardLook::Panel::none);

    clock->advance(3599s);
    model->refresh();
    EXPECT_EQ(server.sent(), 2);
    // 3599 + 1 = 3600 seconds: the hour is inclusive, so a fetch is due at exactly that age.
    clock->advance(1s);
    model->refresh();
    EXPECT_EQ(server.sent(), 3);
}

// Every other failure keeps what was shown and says so in the tooltip.
TEST_F(NetworkScoreModelTest, OtherFailuresKeepTheHeldScore)
{
    // Each entry answers the oldest pending request, so the fetch under test must be the only one
    // open. The two bodies arrive but do not decode, and count as failures just like an HTTP error
    // or a time-out.
    const std::pair<const char*, std::function<void(ScriptedScoreRequest&)>> failures[] = {
        {"HTTP 500",
         [](ScriptedScoreRequest& s) {
             s.answerError(0, EngineAPIError::serverError(500, "Internal error", std::nullopt));
         }},
        {"time-out", [](ScriptedScoreRequest& s) { s.answerError(0, EngineAPIError::timeout()); }},
        {"no computed_at", [](ScriptedScoreRequest& s) { s.answerBody(0, R"({"score": 3, "min_cohort": 500})"); }},
        {"score as text",
         [](ScriptedScoreRequest& s) {
             s.answerBody(0, R"({"score": "1284", "min_cohort": 500, "computed_at": "2026-01-01T03:00:00Z"})");
         }},
        {"session changed",
         [](ScriptedScoreRequest& s) { s.answer(0, std::unexpected(RequestError(AuthSessionError::changed))); }},
    };
    for (const auto& [name, fail] : failures) {
        SCOPED_TRACE(name);
        // The server is shared by all rounds while the models are new in each, so a round must
        // leave no request pending.
        auto model = makeModel();
        model->fetch();
        server.answerBody(0, kScoreBody);
        const QDateTime fetchedAt = clock->now();
        // Two hours make the refresh due, and separate the time of the failure from fetchedAt.
        clock->advance(2h);

        model->refresh();
        fail(server);
        EXPECT_TRUE(model->failed());
        EXPECT_FALSE(model->loading() || model->unsupported());
        EXPECT_EQ(model->score(), sampleScore());
        // A failure does not move the time of the last fetch, so the age still counts from the
        // last good reply.
        EXPECT_EQ(model->lastFetch(), fetchedAt);
        const NetworkScoreCardLook look = lookOf(*model);
        EXPECT_EQ(look.panel, NetworkScoreCardLook::Panel::score);
        EXPECT_EQ(look.tooltip, QStringLiteral("Couldn't refresh · showing the last score"));

        // Without a score, the failure panel offers Retry, and the next refresh asks again at once.
        auto empty = makeModel();
        empty->fetch();
        fail(server);
        EXPECT_TRUE(empty->failed());
        EXPECT_EQ(empty->lastFetch(), std::nullopt);
        EXPECT_EQ(lookOf(*empty).panel, NetworkScoreCardLook::Panel::failure);
        // The server's count runs on over the rounds, so only the difference is meaningful.
        const int sent = server.sent();
        empty->refresh();
        EXPECT_EQ(server.sent(), sent + 1);
        // Starting a fetch clears the earlier failure, before any reply is in.
        EXPECT_FALSE(empty->failed());
        EXPECT_TRUE(empty->loading());
        // Empties the list, or the next round's index 0 would be this request.
        server.answerError(0, EngineAPIError::timeout());
    }
}

TEST_F(NetworkScoreModelTest, OnlyTheLatestFetchIsApplied)
{
    auto model = makeModel();
    model->fetch();
    // A fetch in flight does not hold back another: both are sent, and the serial rises to 2.
    model->fetch();
    EXPECT_EQ(model->requestSerial(), 2);

    // Index 0 is the first fetch, overtaken by the second. Its reply is dropped whole: no score,
    // no fetch time, and loading stays on for the newer one.
    server.answerBody(0, kScoreBody);
    EXPECT_EQ(model->score(), std::nullopt);
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(model->lastFetch(), std::nullopt);

    // The newer request has moved up to index 0. The body leaves out the optional fields, which is
    // still a valid reply.
    server.answerBody(0, R"({"score": 7, "min_cohort": 500, "computed_at": "2026-01-02T03:00:00Z"})");
    ASSERT_TRUE(model->score());
    EXPECT_EQ(model->score()->score, 7);
    EXPECT_FALSE(model->loading());

    // An older failure arriving late changes nothing either.
    model->fetch();
    model->fetch();
    server.answerError(0, EngineAPIError::timeout());
    EXPECT_FALSE(model->failed());
    EXPECT_TRUE(model->loading());
}

TEST_F(NetworkScoreModelTest, AnAccountChangeResetsDropsTheOldReplyAndFetchesForTheNewUser)
{
    auto model = makeModel();
    model->fetch();
    // Answered first, so that there is a score and a fetch time for the account change to clear.
    server.answerBody(0, kScoreBody);
    model->fetch(); // in flight when the account changes

    switchAccount(kScoreBen);
    EXPECT_EQ(model->lastAccount(), kScoreBen);
    EXPECT_EQ(model->accountGeneration(), 1);
    EXPECT_EQ(model->score(), std::nullopt);
    EXPECT_EQ(model->lastFetch(), std::nullopt);
    EXPECT_FALSE(model->failed() || model->unsupported());
    EXPECT_TRUE(model->loading()); // the new user's fetch
    // The old request is not withdrawn from the server: it stays at index 0 and the new user's
    // follows at index 1.
    ASSERT_EQ(server.pending(), 2);

    server.answerBody(0, kScoreBody); // Ada's late reply
    EXPECT_EQ(model->score(), std::nullopt);
    // The late reply must not end the loading state, which now belongs to the new user's fetch.
    EXPECT_TRUE(model->loading());
    server.answerBody(0, R"({"score": 40, "min_cohort": 500, "computed_at": "2026-01-02T03:00:00Z"})");
    ASSERT_TRUE(model->score());
    EXPECT_EQ(model->score()->score, 40);
    EXPECT_FALSE(model->loading());
}

TEST_F(NetworkScoreModelTest, NotificationsForTheSameAccountChangeNothingAndSignOutResetsWithoutFetching)
{
    auto model = makeModel();
    model->fetch();
    server.answerBody(0, kScoreBody);

    // The notification says only that something may have changed. The model compares accounts, so
    // the same user keeps the score and the generation and causes no fetch.
    switchAccount(kScoreAda);
    EXPECT_EQ(model->accountGeneration(), 0);
    EXPECT_EQ(model->score(), sampleScore());
    EXPECT_EQ(server.sent(), 1);

    // Leaves a request open across the sign-out, to show that its reply is dropped afterwards.
    model->fetch();
    switchAccount(std::nullopt);
    EXPECT_EQ(model->accountGeneration(), 1);
    EXPECT_EQ(model->lastAccount(), std::nullopt);
    EXPECT_EQ(model->score(), std::nullopt);
    EXPECT_FALSE(model->loading());
    // One answered and one still open; the sign-out itself sent nothing.
    EXPECT_EQ(server.sent(), 2);
    server.answerBody(0, kScoreBody);
    EXPECT_EQ(model->score(), std::nullopt);
    EXPECT_EQ(lookOf(*model).panel, NetworkScoreCardLook::Panel::none);

    // Signing in again is a change of account.
    switchAccount(kScoreAda);
    // The sign-out counted as 1 and this sign-in as 2, although it is the same user as at the
    // start.
    EXPECT_EQ(model->accountGeneration(), 2);
    EXPECT_EQ(server.pending(), 1);
}

TEST_F(NetworkScoreModelTest, ADestroyedModelReceivesNothing)
{
    auto model = makeModel();
    model->fetch();
    // A second fetch, because each reply plays its own part: the latest is completed before the
    // model goes, the older one after.
    model->fetch();
    // A reply and an account change queued when the model goes, then a reply and a notification after.
    server.complete(1, sampleScore());
    // Set and posted by hand, since switchAccount() would run the queued tasks too early.
    signedIn = kScoreBen;
    bus.post(QString::fromLatin1(kAuthStateChangedNotification));
    model.reset();
    // Runs both queued tasks with the model gone; neither may touch it.
    QCoreApplication::sendPostedEvents();
    server.answer(0, sampleScore());
    switchAccount(kScoreBen);
    // Had either account change still been handled, a fetch for the new user would be pending
    // here.
    EXPECT_EQ(server.pending(), 0);
}

// When each entry asks the service again: `refresh` by the age of the last completed fetch and what it
// left, `loadIfNeeded` only by whether a score is held.
TEST_F(NetworkScoreModelTest, RefreshAndLoadIfNeededByAgeAndState)
{
    using Step = std::function<void(ScriptedScoreRequest&)>;
    const Step score = [](ScriptedScoreRequest& s) { s.answerBody(0, kScoreBody); };
    const Step notFound = [](ScriptedScoreRequest& s) {
        s.answerError(0, EngineAPIError::notFound("Not found", std::nullopt));
    };
    const Step failure = [](ScriptedScoreRequest& s) {
        s.answerError(0, EngineAPIError::serverError(502, "Bad gateway", std::nullopt));
    };
    // The history is a list of fetches, each answered by its step; the clock then advances by the
    // age, and the two flags say which entry sends a request.
    struct Case {
        const char* name;
        QList<Step> history;
        std::chrono::seconds age;
        bool refreshFetches;
        bool loadFetches;
    };
    // The pairs at 3599 and 3600 seconds pin the limit. In "failed after not supported" the age
    // still runs from the 404, so at 60 seconds refresh stays quiet, while loadIfNeeded asks
    // because no score is held.
    const Case cases[] = {
        {"never fetched", {}, 0s, true, true},
        {"score, just now", {score}, 0s, false, false},
        {"score, 3599 s", {score}, 3599s, false, false},
        {"score, 3600 s", {score}, 3600s, true, false},
        {"not supported, 3599 s", {notFound}, 3599s, false, true},
        {"not supported, 3600 s", {notFound}, 3600s, true, true},
        {"not supported with a score held", {score, notFound}, 60s, false, false},
        {"failed, never fetched", {failure}, 0s, true, true},
        {"failed with a score held", {score, failure}, 60s, false, false},
        {"failed after not supported", {notFound, failure}, 60s, false, true},
        {"score after not supported", {notFound, score}, 60s, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        for (const Step& step : c.history) {
            model->fetch();
            step(server);
        }
        // The clock stood still during the history, so this is exactly the age of the last
        // completed fetch.
        clock->advance(c.age);
        const int before = server.sent();
        model->refresh();
        EXPECT_EQ(server.sent() - before, c.refreshFetches ? 1 : 0);
        model->loadIfNeeded();
        // Counts both calls together: loadIfNeeded sends its own request even when refresh has
        // just started one, so "never fetched" gives 1 + 1 = 2.
        EXPECT_EQ(server.sent() - before, (c.refreshFetches ? 1 : 0) + (c.loadFetches ? 1 : 0));
        // Up to two requests are open here; left over, they would take index 0 from the next case.
        while (server.pending() > 0)
            server.answerError(0, EngineAPIError::timeout());
    }
}

TEST(NetworkScoreResponse, DecodesStrictlyAndComparesPresence)
{
    const auto full = NetworkScoreResponse::decode(QJsonDocument::fromJson(kScoreBody).object());
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, sampleScore());

    // A null and a missing optional field both decode to no value, and the whole number 50 is
    // accepted as a percentile.
    const auto bare = NetworkScoreResponse::decode(
        QJsonDocument::fromJson(
            R"({"score": 1, "weekly_delta": null, "percentile": 50, "min_cohort": 2, "computed_at": "t"})")
            .object());
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->weekly_delta, std::nullopt);
    EXPECT_EQ(bare->percentile, 50.0);
    EXPECT_EQ(bare->cohort_size, std::nullopt);
    // A change of 0 and no change reported are different replies, although the card shows neither.
    NetworkScoreResponse zeroDelta = *bare;
    zeroDelta.weekly_delta = 0;
    EXPECT_NE(zeroDelta, *bare);

    // In order: no min_cohort, a fractional score, a null score, a percentile as text and a
    // computed_at as a number. A wrong type in an optional field rejects the whole reply instead
    // of reading as absent.
    for (const char* body :
         {R"({"score": 1, "computed_at": "t"})", R"({"score": 1.5, "min_cohort": 2, "computed_at": "t"})",
          R"({"score": null, "min_cohort": 2, "computed_at": "t"})",
          R"({"score": 1, "min_cohort": 2, "computed_at": "t", "percentile": "50"})",
          R"({"score": 1, "min_cohort": 2, "computed_at": 5})"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(NetworkScoreResponse::decode(QJsonDocument::fromJson(body).object()).has_value());
    }
}

TEST(NetworkScoreResponse, RankingText)
{
    struct Case {
        std::optional<double> percentile;
        std::optional<qint64> cohort;
        qint64 minCohort;
        const char* text;
    };
    // From 50 up the line shows what is left to 100, at least 1: 87.4 gives 13 and 100 gives 1.
    // Below 50 it shows the whole part, so 49.9 gives 49. A percentile wins even when the cohort,
    // 120, is under the minimum. Without one the cohort decides: absent waits for the nightly
    // update, below the minimum names the minimum, and 500 of 500 already counts as enough, so the
    // user is simply not ranked.
    const Case cases[] = {
        {99.5, std::nullopt, 500, "Top 1% of Nembry users"},
        {50, std::nullopt, 500, "Top 50% of Nembry users"},
        {100, std::nullopt, 500, "Top 1% of Nembry users"},
        {49.9, std::nullopt, 500, "Ahead of 49% of Nembry users"},
        {87.4, 120, 500, "Top 13% of Nembry users"},
        {0.4, std::nullopt, 500, "Ahead of 0% of Nembry users"},
        {std::nullopt, std::nullopt, 500, "Ranked after the nightly update"},
        {std::nullopt, 120, 500, "Ranking starts at 500 users"},
        {std::nullopt, 500, 500, "Not ranked: nothing synced in 14 days"},
        {std::nullopt, 999, 1000, "Ranking starts at 1000 users"},
    };
    for (const Case& c : cases) {
        NetworkScoreResponse r;
        r.percentile = c.percentile;
        r.cohort_size = c.cohort;
        r.min_cohort = c.minCohort;
        EXPECT_EQ(r.rankingText(), QString::fromUtf8(c.text));
    }
}

} // namespace
} // namespace orvane
