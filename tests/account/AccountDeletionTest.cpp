// The deletion flow over a scripted engine, fake time and a recorded wipe: server states, the Link
// wallet steps before the deletion, the outcome and the sentence shown for it.
#include "account/SettingsAccountActions.h"

#include "engine/EngineClient.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WipedResult.h"
#include "engine/LinkWalletStatus.h"

#include <QFile>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Actions = SettingsAccountActions;
using Error = Actions::DeleteError;
using Outcome = Actions::DeleteAccountOutcome;
using State = Actions::DeletionJobState;
using Result = AccountLocalWipe::Result;

// Returning the EngineAPIError converts it to the RequestError that the scripted replies carry.
// With no argument it is a server error 500, which refuses a delete request but is just a missed
// poll for a job.
RequestError failure(EngineAPIError error = EngineAPIError::serverError(500, {}, std::nullopt))
{
    return error;
}

// The constructor swaps the flow's dependencies for functions that append to steps and answer from
// the members below. They capture this and read those members when called, so a test can set
// deleteReply or wipeResult after construction and still steer the next run. Comparing steps as a
// whole list checks the order of calls as well as their presence.
class AccountDeletionTest : public ::testing::Test {
protected:
    AccountDeletionTest()
    {
        deps.clock = clock;
        deps.scheduler = scheduler;
        deps.currentAccountIdentity = [] {
            return AccountIdentity{kTestUserId, QStringLiteral("owner-key"), QStringLiteral("s1")};
        };
        deps.signedInAccount = [] { return std::optional<QString>(kTestUserId); };
        deps.configDirectory = [this] { return home.configDirectory(); };
        // The reply is given inside the call, so a deletion that needs no job runs to its end
        // before remove() returns.
        deps.requestDeletion = [this](EngineClient&, std::function<void(RequestOutcome<std::optional<QString>>)> done) {
            record("delete");
            done(deleteReply);
        };
        // Records the time the request goes out, not when its reply arrives; the timing test
        // depends on that difference once replyLatency is set.
        deps.fetchDeletionJob = [this](EngineClient&, const QString& jobID,
                                       std::function<void(RequestOutcome<QString>)> done) {
            record(QStringLiteral("poll %1 at %2").arg(jobID).arg(scheduler->elapsed().count()));
            // Scripted replies are used up first and lastPollReply then repeats without end, so a
            // row can give a short start and one lasting state.
            const RequestOutcome<QString> reply = pollReplies.isEmpty() ? RequestOutcome<QString>(lastPollReply)
                                                                        : pollReplies.takeFirst();
            // Without latency the reply comes back inside the call; otherwise it waits on the fake
            // scheduler and arrives as settle() moves time on. Both captures are copies, because
            // the locals are gone by then.
            if (replyLatency == 0ms)
                done(reply);
            else
                scheduler->after(replyLatency, nullptr, [done, reply] { done(reply); }).detach();
        };
        deps.fetchLinkWalletStatus = [this](EngineClient&, std::function<void(RequestOutcome<LinkWalletStatus>)> done) {
            record("linkWalletStatus");
            done(statusReply);
        };
        deps.setAccountTeardownInProgress = [this](bool on) {
            record(QStringLiteral("teardown ") + (on ? "true" : "false"));
        };
        deps.stopFeatureChildren = [this](std::function<void()> done) {
            record("stopFeatureChildren");
            done();
        };
        deps.revokeLinkWallet = [this](const std::optional<QString>& userID, EngineClient&, Actions::Completion done) {
            record("revoke " + userID.value_or("-"));
            if (disconnectFails)
                done(Actions::FlowError(Error::linkRevocationFailed), true);
            else
                done(std::nullopt, false);
        };
        deps.restoringLinkCardsOnFailure = [this](const std::optional<QString>& userID, Actions::Completion done) {
            // Wraps done rather than acting at once: the restore is recorded when the revocation
            // reports failure, and before done continues the flow. That is why "restore" stands
            // ahead of "delete" in the expected steps.
            return Actions::Completion([this, userID, done](std::optional<Actions::FlowError> error, bool failed) {
                if (failed)
                    record("restore " + userID.value_or("-"));
                done(error, failed);
            });
        };
        deps.wipeAfterDeletion = [this](EngineClient&, AppActions*, const AccountIdentity& deleted, quint64 startedAt,
                                        Actions::WipeCompletion done) {
            record("wipe " + deleted.userID.value_or("-"));
            wipeStartedAt = startedAt;
            done(wipeResult, linkStateCleared);
        };
    }

    void record(const QString& step) { steps.append(step); }

    void remove()
    {
        Actions::deleteAccount(
            engine, nullptr, false,
            [this](std::expected<Outcome, Error> r) {
                ++completions;
                result = r;
            },
            deps);
    }

    // Runs the fake timeline until nothing is left to fire.
    void settle()
    {
        // A timer fired here may set the next one, so the due time is asked for again after each
        // step. The loop ends because polling stops at its deadline.
        while (auto due = scheduler->nextDue())
            scheduler->advance(*due);
    }

    QStringList polls() const { return steps.filter(QStringLiteral("poll ")); }

    TempHome home;
    // Has to be declared ahead of scheduler, which is built from it: members are initialised in
    // declaration order.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClient engine{QStringLiteral("http://127.0.0.1:1")};
    Actions::DeletionDeps deps;

    // Three forms steer the flow: a job id starts polling, an empty optional means the server has
    // already finished, and an error ends the request. The space in the id lets a test see that it
    // is passed on unchanged.
    RequestOutcome<std::optional<QString>> deleteReply = std::optional<QString>(QStringLiteral("job 1"));
    QList<RequestOutcome<QString>> pollReplies;
    RequestOutcome<QString> lastPollReply = std::unexpected(failure());
    std::chrono::milliseconds replyLatency = 0ms;
    RequestOutcome<LinkWalletStatus> statusReply = LinkWalletStatus{};
    bool disconnectFails = false;
    Result wipeResult = Wiped().complete();
    bool linkStateCleared = true;

    QStringList steps;
    int completions = 0;
    std::optional<std::expected<Outcome, Error>> result;
    quint64 wipeStartedAt = 0;
};

TEST_F(AccountDeletionTest, DeletedAtOnceNeedsNoPoll)
{
    deleteReply = std::optional<QString>();
    remove();
    EXPECT_EQ(steps, QStringList({"delete", "wipe " + kTestUserId}));
    ASSERT_EQ(completions, 1);
    EXPECT_EQ(*result, (Outcome{Outcome::Closed{false, false}}));
    // Nothing was scheduled, so the clock still shows the time the deletion began; its
    // milliseconds times 1000 give the expected value.
    EXPECT_EQ(wipeStartedAt, quint64(clock->now().toMSecsSinceEpoch()) * 1000) << "microseconds since 1970";
}

TEST_F(AccountDeletionTest, JobStatesDecideTheOutcome)
{
    // A status that is neither "done" nor "failed" exactly as written keeps the polling going, as
    // "running" and "DONE" do here.
    const RequestOutcome<QString> pending = QStringLiteral("running");
    const RequestOutcome<QString> failed = std::unexpected(failure());
    struct Row {
        const char* name;
        QList<RequestOutcome<QString>> replies;
        RequestOutcome<QString> last;
        int polls;
        std::expected<Outcome, Error> outcome;
    };
    // A poll that fails or returns an odd reply says nothing about the job, so it is tried again
    // rather than treated as a refusal. With instant replies the polls go out at 0, 2 and so on up
    // to 18 seconds, which gives the count of 10; after that the outcome is ErasingOnServer and
    // the local wipe runs all the same.
    const std::vector<Row> rows = {
        {"done on the second poll",
         {pending, QStringLiteral("done")},
         pending,
         2,
         Outcome{Outcome::Closed{false, false}}},
        {"failed job", {QStringLiteral("failed")}, pending, 1, std::unexpected(Error::serverFailed)},
        {"every poll failing", {}, failed, 10, Outcome{Outcome::ErasingOnServer{false}}},
        {"statuses compare exactly", {}, QStringLiteral("DONE"), 10, Outcome{Outcome::ErasingOnServer{false}}},
        {"a reply without status",
         {},
         std::unexpected(failure(EngineAPIError::invalidResponse(QStringLiteral("x")))),
         10,
         Outcome{Outcome::ErasingOnServer{false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        steps.clear();
        completions = 0;
        pollReplies = row.replies;
        lastPollReply = row.last;
        remove();
        settle();
        EXPECT_EQ(polls().size(), row.polls);
        ASSERT_EQ(completions, 1);
        EXPECT_EQ(*result, row.outcome);
        const bool refused = !row.outcome.has_value();
        EXPECT_EQ(steps.contains("teardown false"), refused) << "the teardown flag is cleared only on a refusal";
        EXPECT_EQ(steps.contains("wipe " + kTestUserId), !refused) << "nothing is wiped after a refusal";
    }
}

TEST_F(AccountDeletionTest, PollsFollowThePreviousReplyUntilTheDeadline)
{
    // Each poll goes out two seconds after the previous reply was handled; none starts once the next
    // would fall at or after 20 s.
    struct Row {
        std::chrono::milliseconds latency;
        QStringList times;
    };
    // With instant replies the poll at 18000 would be followed by one at 20000, which is at the
    // deadline and is dropped. With one second of latency the poll at 18000 is answered at 19000
    // and the next would fall at 21000, so there are seven polls instead of ten.
    const std::vector<Row> rows = {
        {0ms, {"0", "2000", "4000", "6000", "8000", "10000", "12000", "14000", "16000", "18000"}},
        {1000ms, {"0", "3000", "6000", "9000", "12000", "15000", "18000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.latency.count());
        steps.clear();
        replyLatency = row.latency;
        // The fake time isn't wound back between rows, so the second row starts where the first
        // ended and its times are taken relative to this point.
        const auto start = scheduler->elapsed();
        remove();
        settle();
        QStringList times;
        // The time is the last word of the entry. Counting words from the front would break on the
        // space in the job id.
        for (const QString& poll : polls())
            times.append(QString::number(poll.section(u' ', -1).toLongLong() - start.count()));
        EXPECT_EQ(times, row.times);
        EXPECT_EQ(polls().first(), QStringLiteral("poll job 1 at %1").arg(start.count())) << "the job id as given";
        EXPECT_EQ(*result, (Outcome{Outcome::ErasingOnServer{false}}));
    }
}

TEST_F(AccountDeletionTest, DeleteRequestFailures)
{
    // A timeout leaves open whether the server carried out the deletion. The flow goes on to the
    // wipe and marks the doubt in the second flag of Closed, the first being the Link revocation.
    deleteReply = std::unexpected(failure(EngineAPIError::timeout()));
    remove();
    EXPECT_EQ(steps, QStringList({"delete", "wipe " + kTestUserId})) << "a timed-out delete still wipes this Mac";
    EXPECT_EQ(*result, (Outcome{Outcome::Closed{false, true}}));

    // These errors count as a refusal: the teardown flag is lifted and no wipe follows, so the
    // local data stays.
    for (const RequestError& error : {failure(), failure(EngineAPIError::engineOffline()),
                                      failure(EngineAPIError::invalidResponse(QStringLiteral("<redacted>")))}) {
        steps.clear();
        deleteReply = std::unexpected(error);
        remove();
        EXPECT_EQ(steps, QStringList({"delete", "teardown false"}));
        EXPECT_EQ(*result, (std::expected<Outcome, Error>(std::unexpected(Error::serverRefused))));
    }
}

TEST_F(AccountDeletionTest, LinkWalletStepsComeFirstAndNeverStopTheDeletion)
{
    deleteReply = std::optional<QString>();
    // std::get throws if the outcome isn't Closed and value() throws on an error, so a call to
    // start() also proves that the deletion went through. Deleting at once, set above, lets it
    // finish without moving the fake time.
    auto start = [this] {
        steps.clear();
        Actions::disconnectLinkAndDeleteAccount(
            engine, nullptr, kTestUserId, [this](std::expected<Outcome, Error> r) { result = r; }, deps);
        return std::get<Outcome::Closed>(result->value().value).linkRevocationUnconfirmed;
    };

    // A failed revocation already settles that the result is unconfirmed, so there is nothing to
    // ask the server about. The deletion still goes ahead once the cards are restored.
    disconnectFails = true;
    EXPECT_TRUE(start());
    EXPECT_EQ(steps, QStringList({"teardown true", "stopFeatureChildren", "revoke " + kTestUserId,
                                  "restore " + kTestUserId, "delete", "wipe " + kTestUserId}))
        << "a failed disconnect asks for no status";

    // After a revocation that went through, the flag stays down only if the status reply, the
    // marker file and the wipe raise no doubt. The checks below raise one doubt at a time.
    disconnectFails = false;
    EXPECT_FALSE(start());
    EXPECT_EQ(steps, QStringList({"teardown true", "stopFeatureChildren", "revoke " + kTestUserId, "linkWalletStatus",
                                  "delete", "wipe " + kTestUserId}));

    statusReply = std::unexpected(failure());
    EXPECT_TRUE(start()) << "a failed status request";
    LinkWalletStatus held;
    held.unconfirmed_grants = 1;
    statusReply = held;
    EXPECT_TRUE(start()) << "a grant the server still holds";
    statusReply = LinkWalletStatus{};
    QFile marker(home.configDirectory() + "/link-wallet-authorization-uncertain-" + kTestUserId + "-1");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(start()) << "an interrupted authorization";
    ASSERT_TRUE(marker.remove());

    linkStateCleared = false;
    EXPECT_TRUE(start()) << "the wipe could not clear the Link state";
}

TEST(AccountDeletionOutcome, MapsTheWipeAndTheServerState)
{
    // After a complete wipe the server state picks the outcome: done and unconfirmed give Closed,
    // erasing gives ErasingOnServer. Once files remain, the outcome is LocalCopyIncomplete in all
    // three states, and serverConfirmed is true for done alone.
    const Result complete = Wiped().complete();
    const Result partial = Wiped().remaining({QStringLiteral("/x")});
    EXPECT_EQ(Outcome::of(State::done, complete, false), (Outcome{Outcome::Closed{false, false}}));
    EXPECT_EQ(Outcome::of(State::unconfirmed, complete, true), (Outcome{Outcome::Closed{true, true}}));
    EXPECT_EQ(Outcome::of(State::erasing, complete, true), (Outcome{Outcome::ErasingOnServer{true}}));
    EXPECT_EQ(Outcome::of(State::done, partial, false),
              (Outcome{Outcome::LocalCopyIncomplete{true, partial, false, false}}));
    EXPECT_EQ(Outcome::of(State::erasing, partial, true),
              (Outcome{Outcome::LocalCopyIncomplete{false, partial, true, true}}));
    EXPECT_EQ(Outcome::of(State::unconfirmed, partial, false),
              (Outcome{Outcome::LocalCopyIncomplete{false, partial, false, false}}));
}

TEST(AccountDeletionOutcome, LocalCopyMessageTable)
{
    const QString oldRecord = QStringLiteral("/home/a/.orvane/offline_queue.json");
    struct Row {
        bool serverConfirmed;
        Result wipe;
        const char16_t* text;
    };
    // The sentence for an account that signed in again makes no claim that the account is gone. In
    // the other rows serverConfirmed puts "Your account was deleted" in front, and the promise to
    // look again stands in the rows with retryScheduled. The hint about Settings goes with the
    // kept offline_queue.json; the row with another kept path does without it.
    const std::vector<Row> rows = {
        {true, Wiped().keptForLiveAccount(),
         u"This account was signed in again on this computer before its files could be removed, so they were kept."},
        {false, Wiped().keptForLiveAccount(),
         u"This account was signed in again on this computer before its files could be removed, so they were kept. The "
         u"server didn\u2019t confirm the deletion in time; if this account still works, it didn\u2019t go through, and "
         u"you can try again."},
        {true, Wiped().remaining({oldRecord}).keptOnly(),
         u"Your account was deleted and this computer was signed out. Older records from before accounts were separated "
         u"were kept on this computer, because another account here might own them. You can delete them in Settings \u203A "
         u"Sources."},
        {false, Wiped().remaining({QStringLiteral("/home/a/.orvane/other")}).keptOnly(),
         u"Older records from before accounts were separated were kept on this computer, because another account here might "
         u"own them."},
        {true, Wiped().retryScheduled().agentMayWrite(),
         u"Your account was deleted and this computer was signed out, but Nembry couldn\u2019t confirm its agent stopped; it "
         u"will check again the next time it opens."},
        {false, Wiped().agentMayWrite(), u"Nembry couldn\u2019t confirm its agent stopped."},
        // Listed files win over the agent sentence.
        {true, Wiped().retryScheduled().remaining({QStringLiteral("/x")}).agentMayWrite(),
         u"Your account was deleted and this computer was signed out, but some Nembry files on this computer couldn\u2019t be "
         u"removed. Nembry will try again the next time it opens."},
        {false, Wiped().remaining({QStringLiteral("/x")}),
         u"Some Nembry files on this computer couldn\u2019t be removed."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Actions::localCopyMessage(row.serverConfirmed, row.wipe), QString::fromUtf16(row.text));
}

} // namespace
} // namespace orvane
