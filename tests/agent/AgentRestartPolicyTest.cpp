/*
 * Checks the rules for restarting a failing child process, for calling its heartbeat stale, for
 * announcing trouble once, and for spotting a systemd unit and user manager. The time-based tests
 * pass the current time in as an argument, so none of them has to wait. Streak, watch, notifier
 * and gate keep state between calls, so the order of calls inside a test is part of what it
 * checks. The last test works on real files and a real Unix socket in a temporary folder.
 */
#include "agent/AgentRestartPolicy.h"
#include "agent/AgentLifecycleGate.h"
#include "agent/AgentServiceUnit.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace orvane;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);

} // namespace

// Immediate failures: three quick restarts, then a backoff that doubles to the cap, each backoff
// followed (once the delayed start resets the count) by three quick restarts again.
TEST(AgentRestartDecisionTest, ImmediateFailuresBackOffByDoublingToTheCap)
{
    // One streak serves all rounds: its delay must keep growing while its count goes back to 0.
    AgentRestartStreak streak;
    std::vector<double> backoffs;
    for (int round = 0; round < 11; ++round) {
        for (qint64 quick = 1; quick <= 3; ++quick) {
            const AgentRestartDecision d = decideAgentRestart(streak, std::nullopt, kNow);
            EXPECT_EQ(d, (AgentRestartDecision{quick, 0, true, false})) << "round " << round;
        }
        // The fourth failure in a row is the first one to wait. It returns the stored delay and
        // doubles it for the next backoff.
        const AgentRestartDecision d = decideAgentRestart(streak, std::nullopt, kNow);
        EXPECT_EQ(d.count, 4);
        EXPECT_FALSE(d.quick);
        backoffs.push_back(d.delay);
        streak.restartCount = 0; // what the delayed start does
    }
    // The eighth round gives 256. Doubling again would give 512, which the cap cuts to 300 from
    // the ninth round on.
    EXPECT_EQ(backoffs, (std::vector<double>{2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300}));
}

// Only a run of more than 60 s ends the streak.
TEST(AgentRestartDecisionTest, ARunOfMoreThanSixtySecondsStartsAFreshStreak)
{
    const struct {
        std::optional<qint64> ranSeconds;
        bool reset;
    } cases[] = {{std::nullopt, false}, {5, false}, {60, false}, {61, true}, {3600, true}};
    for (const auto& c : cases) {
        // The count is 7 and the next delay 64. A run of 60 s goes on to count 8, waits 64 and
        // stores 128, while 61 s goes back to count 1, no wait and a stored delay of 2.
        AgentRestartStreak streak{7, 64};
        const std::optional<QDateTime> start = c.ranSeconds ? std::optional(kNow.addSecs(-*c.ranSeconds))
                                                            : std::nullopt;
        const AgentRestartDecision d = decideAgentRestart(streak, start, kNow);
        EXPECT_EQ(d.streakReset, c.reset);
        if (c.reset) {
            EXPECT_EQ(d, (AgentRestartDecision{1, 0, true, true}));
            EXPECT_EQ(streak.restartDelay, 2);
        } else {
            EXPECT_EQ(d.count, 8);
            EXPECT_EQ(d.delay, 64);
            EXPECT_EQ(streak.restartDelay, 128);
        }
    }
}

TEST(AgentHeartbeatWatchTest, StalenessTable)
{
    const qint64 beatA = 1'000'000'000;
    const qint64 beatB = 2'000'000'000;
    // An unchanged modification time is stale only when both its first sighting and the launch are
    // more than 150 s ago. At now = 1000, a sighting at 849 is 151 s old and stale, but a sighting
    // at 100 is excused by a launch at 900, only 100 s back.
    const struct {
        const char* name;
        std::optional<HeartbeatWatch::Seen> last;
        std::optional<qint64> modified;
        std::optional<double> start;
        double now;
        bool stale;
    } cases[] = {
        {"no file, no launch time", std::nullopt, std::nullopt, std::nullopt, 1000, true},
        {"no file, 150 s after launch", std::nullopt, std::nullopt, 850, 1000, false},
        {"no file, 150.5 s after launch", std::nullopt, std::nullopt, 849.5, 1000, true},
        {"first sight of a heartbeat", std::nullopt, beatA, 0, 1000, false},
        {"a new modification time", HeartbeatWatch::Seen{beatA, 0}, beatB, 0, 1000, false},
        {"unchanged for exactly 150 s", HeartbeatWatch::Seen{beatA, 850}, beatA, 100, 1000, false},
        {"unchanged for more than 150 s", HeartbeatWatch::Seen{beatA, 849}, beatA, 100, 1000, true},
        {"unchanged, but the child is younger", HeartbeatWatch::Seen{beatA, 100}, beatA, 900, 1000, false},
        {"unchanged, no launch time", HeartbeatWatch::Seen{beatA, 849}, beatA, std::nullopt, 1000, true},
    };
    for (const auto& c : cases) {
        // A fresh watch for each row, because isStale() writes what it saw into last.
        HeartbeatWatch watch;
        watch.last = c.last;
        EXPECT_EQ(watch.isStale(c.modified, c.start, c.now), c.stale) << c.name;
    }
}

TEST(AgentHeartbeatWatchTest, RemembersWhenATimeWasFirstSeen)
{
    HeartbeatWatch watch;
    EXPECT_FALSE(watch.isStale(42, 0, 100));
    EXPECT_FALSE(watch.isStale(42, 0, 250)); // 150 s after first sight
    EXPECT_TRUE(watch.isStale(42, 0, 251));
    EXPECT_FALSE(watch.isStale(43, 0, 252)); // a beat
    ASSERT_TRUE(watch.last.has_value());
    EXPECT_EQ(watch.last->seenAt, 252);
    // A missing file leaves the memory alone.
    EXPECT_FALSE(watch.isStale(std::nullopt, 200, 300));
    EXPECT_EQ(watch.last->modified, 43);
}

TEST(AgentTroubleNotifierTest, OncePerStreak)
{
    AgentTroubleNotifier notifier;
    EXPECT_TRUE(notifier.claim());
    EXPECT_FALSE(notifier.claim());
    notifier.rearm();
    EXPECT_TRUE(notifier.claim());
    EXPECT_FALSE(notifier.claim());
}

TEST(AgentLifecycleGateTest, StopsAndRestartsMoveTheEpoch)
{
    AgentLifecycleGate gate;
    EXPECT_FALSE(gate.isCurrent(0)); // no intent yet
    const qint64 first = gate.requestStart();
    EXPECT_TRUE(gate.isCurrent(first));
    // Invalidating and starting again together move the epoch by exactly one.
    gate.invalidate();
    EXPECT_FALSE(gate.isCurrent(first));
    const qint64 second = gate.requestStart();
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(gate.isCurrent(second));
    gate.requestStop();
    EXPECT_FALSE(gate.isCurrent(second));
    // Even the present epoch is not current after a stop, so matching the number is not enough.
    EXPECT_FALSE(gate.isCurrent(gate.currentEpoch())); // intent is false
}

TEST(AgentServiceUnitTest, ListingTable)
{
    const QString unit = QStringLiteral("com.orvane.agent.service");
    // The unit must be the whole first column and "loaded" the second. Tabs, leading blanks and
    // empty lines do not matter, and the name inside a description does not count.
    const struct {
        const char* listing;
        bool loaded;
    } cases[] = {
        {"", false},
        {"com.orvane.agent.service loaded active running Orvane agent\n", true},
        {"com.orvane.agent.service\tloaded\tinactive\tdead\t\t\n", true},
        {"  com.orvane.agent.service   loaded failed failed x\n", true},
        {"com.orvane.agent.service not-found inactive dead com.orvane.agent.service\n", false},
        {"other.service loaded active running runs com.orvane.agent.service\n", false},
        {"com.orvane.agent.service.bak loaded active running x\n", false},
        {"a.service loaded active running a\n\ncom.orvane.agent.service loaded active running b\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentServiceUnit::listingShowsLoaded(QString::fromUtf8(c.listing), unit), c.loaded) << c.listing;
}

// Only a socket at "systemd/private" in the runtime folder is a user manager.
TEST(AgentServiceUnitTest, AUserManagerIsItsPrivateSocket)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    EXPECT_FALSE(AgentServiceUnit::userManagerReachable(QString()));
    EXPECT_FALSE(AgentServiceUnit::userManagerReachable(runtime.path())) << "no systemd folder";
    ASSERT_TRUE(QDir(runtime.path()).mkpath(QStringLiteral("systemd")));
    const QString socketPath = runtime.path() + QStringLiteral("/systemd/private");
    {
        QFile plain(socketPath);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(AgentServiceUnit::userManagerReachable(runtime.path())) << "a plain file";
    // bind() fails when the path already exists, so the plain file has to go first.
    ASSERT_TRUE(QFile::remove(socketPath));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    // Strictly less, so that a zero byte from the initialised array still ends the copied path.
    ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
    std::copy(native.begin(), native.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The socket is bound but never listens, so the answer cannot depend on a connection being
    // accepted.
    EXPECT_TRUE(AgentServiceUnit::userManagerReachable(runtime.path()));
    ::close(fd);
}
