#include "platform/InstanceChannel.h"
#include "platform/core/ProcessInfo.h"

#include "FakeScheduler.h"
#include "WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The server runs on the test's event loop; the sender blocks, so it runs on a thread of its own.
std::optional<QString> sendFromThread(
    const QString& folder, qint32 pid, const InstanceMessage& message,
    const std::function<bool(qint32)>& isRunning = [](qint32) { return true; })
{
    std::optional<QString> result;
    std::atomic<bool> done = false;
    std::thread sender([&] {
        result = InstanceChannel::send(folder, pid, message, 10000, isRunning);
        done = true;
    });
    waitUntil([&] { return done.load(); }, 30s);
    sender.join();
    return result;
}

struct Channel : ::testing::Test {
    QTemporaryDir root;
    QString folder = *InstanceChannel::prepareDirectory(root.filePath(QStringLiteral("orvane")));
};

TEST_F(Channel, OpenAndReopenReachTheListeningCopy)
{
    InstanceServer server;
    ASSERT_TRUE(server.listen(folder, 4242));
    QList<InstanceMessage> received;
    QList<std::optional<std::chrono::milliseconds>> ages;
    QObject::connect(&server, &InstanceServer::messageReceived,
                     [&](const InstanceMessage& m, std::optional<std::chrono::milliseconds> age) {
                         received << m;
                         ages << age;
                     });

    const InstanceMessage open{InstanceMessage::Kind::open,
                               {QUrl(QStringLiteral("orvane://buy?q=socks%20%26%20shoes")),
                                QUrl(QStringLiteral("orvane://graph"))}};
    EXPECT_EQ(sendFromThread(folder, 4242, open), std::nullopt);
    EXPECT_EQ(sendFromThread(folder, 4242, InstanceMessage{InstanceMessage::Kind::reopen, {}}), std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.at(0), open);
    EXPECT_EQ(received.at(1).kind, InstanceMessage::Kind::reopen);
    // The sender, this process, has run for a while, and no longer than since it started.
    const auto running = std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch()
                                                   - qint64(*ProcessInfo::startTime(::getpid()) / 1000));
    ASSERT_EQ(ages.size(), 2);
    for (const auto& age : ages) {
        ASSERT_TRUE(age.has_value());
        EXPECT_GE(*age, std::chrono::milliseconds(0));
        EXPECT_LE(*age, running);
    }
}

// The running copy may answer a link with a modal box ("Sign in … first"), whose loop runs until the user closes it.
// Meanwhile the sender hangs up and the server's end of it is deleted; closing the box must not return into that
// socket's signal.
TEST_F(Channel, AHandlerThatWaitsInALoopOfItsOwnOutlivesTheSendersSocket)
{
    InstanceServer server;
    ASSERT_TRUE(server.listen(folder, 4242));
    const auto connections = [&] { return server.findChildren<QLocalSocket*>(); };
    QLocalSocket sender;
    int handled = 0;
    bool goneInTheBox = false;
    bool signalOver = false;
    bool handledAfterTheSignal = false;
    QObject::connect(&server, &InstanceServer::messageReceived, [&](const InstanceMessage&) {
        handledAfterTheSignal = signalOver;
        QEventLoop box;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (connections().isEmpty())
                box.quit();
        });
        poll.start(10);
        QTimer::singleShot(30000, &box, &QEventLoop::quit);
        sender.abort();
        box.exec();
        goneInTheBox = connections().isEmpty();
        ++handled;
    });

    // Connected first and the link written after, so it arrives as the open socket's own readyRead.
    sender.connectToServer(InstanceChannel::socketPath(folder, 4242));
    ASSERT_TRUE(sender.waitForConnected(10000));
    ASSERT_TRUE(waitUntil([&] { return !connections().isEmpty(); }));
    // Connected after the server's own reader, so it runs once the socket's signal has been through the server.
    QObject::connect(connections().constFirst(), &QLocalSocket::readyRead, [&] { signalOver = true; });
    const InstanceMessage open{InstanceMessage::Kind::open, {QUrl(QStringLiteral("nembry://buy?q=socks"))}};
    sender.write(InstanceChannel::encode(open));
    sender.flush();
    ASSERT_TRUE(waitUntil([&] { return handled == 1; }, 40s));
    EXPECT_TRUE(goneInTheBox);
    EXPECT_TRUE(handledAfterTheSignal) << "the handler ran inside the socket's readyRead";
    // The channel still takes the next link.
    EXPECT_EQ(sendFromThread(folder, 4242, open), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return handled == 2; }, 40s));
}

TEST_F(Channel, PeersOfAnotherUserAndBadFramesAreRefused)
{
    struct Case {
        const char* name;
        std::optional<uid_t> peer;
        QByteArray frame;
    };
    QByteArray oversized(4, '\0');
    qToBigEndian(quint32(InstanceChannel::kMaxMessageBytes + 1), oversized.data());
    const QByteArray unknown = [] {
        const QByteArray payload = R"({"message":"quit"})";
        QByteArray frame(4, '\0');
        qToBigEndian(quint32(payload.size()), frame.data());
        return frame + payload;
    }();
    const QByteArray reopen = InstanceChannel::encode(InstanceMessage{InstanceMessage::Kind::reopen, {}});
    const Case cases[] = {
        {"another user", ::getuid() + 1, reopen},
        {"credentials unreadable", std::nullopt, reopen},
        {"over the size limit", ::getuid(), oversized},
        {"unknown message", ::getuid(), unknown},
    };
    for (const Case& c : cases) {
        InstanceServer server([&c](qintptr) { return c.peer; });
        ASSERT_TRUE(server.listen(folder, 4343));
        QSignalSpy received(&server, &InstanceServer::messageReceived);
        QSignalSpy refused(&server, &InstanceServer::peerRefused);

        QLocalSocket socket;
        socket.connectToServer(server.socketPath());
        ASSERT_TRUE(socket.waitForConnected(10000)) << c.name;
        socket.write(c.frame);
        socket.flush();
        EXPECT_TRUE(waitUntil([&] { return refused.count() == 1; }, 30s)) << c.name;
        EXPECT_TRUE(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(10000)) << c.name;
        EXPECT_EQ(socket.bytesAvailable(), 0) << c.name; // never acknowledged
        EXPECT_EQ(received.count(), 0) << c.name;
    }
}

TEST_F(Channel, AStaleSocketOfAGonePidIsRemovedAndIgnored)
{
    // A socket left by a copy that died without cleaning up.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const qint32 deadPid = qint32(child);
    const QString stalePath = InstanceChannel::socketPath(folder, deadPid);
    ASSERT_EQ(::mknod(QFile::encodeName(stalePath).constData(), S_IFSOCK | 0600, 0), 0);

    // Sending to it fails and removes it.
    EXPECT_NE(sendFromThread(folder, deadPid, InstanceMessage{}, [](qint32) { return false; }), std::nullopt);
    EXPECT_FALSE(QFile::exists(stalePath));

    // A listening copy sweeps the stale sockets of gone pids, and keeps its own.
    ASSERT_EQ(::mknod(QFile::encodeName(stalePath).constData(), S_IFSOCK | 0600, 0), 0);
    InstanceServer live;
    ASSERT_TRUE(live.listen(folder, qint32(::getpid())));
    EXPECT_FALSE(QFile::exists(stalePath));
    EXPECT_TRUE(QFile::exists(live.socketPath()));
}

TEST_F(Channel, TheFolderIsPrivateAndNeverALink)
{
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder opened up by someone is closed again.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(InstanceChannel::prepareDirectory(folder));
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link in its place is refused, as is a plain file.
    QTemporaryDir elsewhere;
    const QString link = root.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    EXPECT_EQ(InstanceChannel::prepareDirectory(link), std::nullopt);
    const QString file = root.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(InstanceChannel::prepareDirectory(file), std::nullopt);
}

// A handler may wait in an event loop of its own, as a modal alert does: meanwhile the peer that sent the message
// hangs up and its socket goes, and the next peer's message is taken and answered. That message is handed on once
// the first handler has returned, never inside it nor inside the read that took it.
TEST_F(Channel, AHandlerThatWaitsInAnEventLoopOfItsOwnIsNeverInsideAReadOrAnotherHandler)
{
    InstanceServer server;
    ASSERT_TRUE(server.listen(folder, 4545));
    const InstanceMessage first{InstanceMessage::Kind::open, {QUrl(QStringLiteral("orvane://graph"))}};
    const InstanceMessage second{InstanceMessage::Kind::reopen, {}};
    QList<InstanceMessage> handled;
    int depth = 0;
    int deepest = 0;
    bool peerGone = false;
    std::optional<QString> secondSent = QStringLiteral("not sent");
    QObject::connect(&server, &InstanceServer::messageReceived, [&](const InstanceMessage& message) {
        deepest = std::max(deepest, ++depth);
        handled << message;
        if (handled.size() == 1) {
            peerGone = waitUntil([&] { return server.findChildren<QLocalSocket*>().isEmpty(); }, 30s);
            secondSent = sendFromThread(folder, 4545, second);
        }
        --depth;
    });

    EXPECT_EQ(sendFromThread(folder, 4545, first), std::nullopt);

    EXPECT_TRUE(waitUntil([&] { return handled.size() == 2; }, 30s));
    EXPECT_TRUE(peerGone);
    EXPECT_EQ(secondSent, std::nullopt);
    EXPECT_EQ(handled, (QList<InstanceMessage>{first, second}));
    EXPECT_EQ(deepest, 1);
}

// Lowers this process's descriptor limit while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        struct rlimit lower = m_before;
        lower.rlim_cur = std::min(soft, m_before.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    struct rlimit m_before {};
};

// A process that, once started, connects up to `count` peers to the socket at `path` and never sends a byte; it says
// how many connected and holds them until it is let go. Forked before the test uses up its own descriptors, it has
// a table of its own. Only system calls after the fork: the test process has threads.
struct IdlePeers {
    pid_t pid = -1;
    int ready = -1;
    int control = -1; // a byte starts it; closing lets it go

    IdlePeers(const QString& path, int count)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), std::min<size_t>(native.size(), sizeof address.sun_path - 1));
        int readyPipe[2];
        int controlPipe[2];
        if (::pipe(readyPipe) != 0 || ::pipe(controlPipe) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(readyPipe[0]);
            ::close(controlPipe[1]);
            struct rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            char byte = 0;
            if (::read(controlPipe[0], &byte, 1) != 1)
                ::_exit(0);
            int connected = 0;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0)
                    break;
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                    ++connected;
                else
                    ::close(fd);
            }
            [[maybe_unused]] const ssize_t said = ::write(readyPipe[1], &connected, sizeof connected);
            [[maybe_unused]] const ssize_t held = ::read(controlPipe[0], &byte, 1);
            ::_exit(0);
        }
        ::close(readyPipe[1]);
        ::close(controlPipe[0]);
        ready = readyPipe[0];
        control = controlPipe[1];
    }

    ~IdlePeers()
    {
        ::close(control);
        ::close(ready);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }

    void start()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(control, &byte, 1);
    }

    // Runs the event loop until the process has made its connections; how many it made.
    std::optional<int> waitUntilConnected()
    {
        std::optional<int> connected;
        waitUntil(
            [&] {
                pollfd readable{ready, POLLIN, 0};
                int count = 0;
                if (::poll(&readable, 1, 0) == 1 && ::read(ready, &count, sizeof count) == sizeof count)
                    connected = count;
                return connected.has_value();
            },
            120s);
        return connected;
    }
};

TEST_F(Channel, AtMostSoManyPeersWaitAndNoneLongerThanItsDeadline)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    InstanceServer server(&InstanceServer::peerUid, scheduler);
    ASSERT_TRUE(server.listen(folder, 4646));
    QSignalSpy received(&server, &InstanceServer::messageReceived);

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i <= InstanceServer::kMaxWaitingPeers; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(server.socketPath());
        ASSERT_TRUE(idle.back()->waitForConnected(10000)) << i;
        // Each is taken in before the next comes.
        ASSERT_TRUE(
            waitUntil([&] { return server.waitingPeers() == std::min(i + 1, InstanceServer::kMaxWaitingPeers); }, 30s))
            << i;
    }
    // The one that waited longest made room for the newcomer.
    EXPECT_TRUE(waitUntil([&] { return idle.front()->state() == QLocalSocket::UnconnectedState; }, 30s));
    EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);

    // A peer that sends its message at once is heard however many wait.
    const InstanceMessage open{InstanceMessage::Kind::open, {QUrl(QStringLiteral("orvane://graph"))}};
    EXPECT_EQ(sendFromThread(folder, 4646, open), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }, 30s));

    // Nobody who waits is waited for past the deadline.
    scheduler->advance(InstanceServer::kPeerDeadline);
    EXPECT_EQ(server.waitingPeers(), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::ranges::all_of(idle, [](const auto& socket) {
                return socket->state() == QLocalSocket::UnconnectedState;
            });
        },
        30s));
}

// With a descriptor limit of a few hundred, thousands of peers that connect and say nothing: the channel takes the
// next message as if nothing had happened.
TEST_F(Channel, AFloodOfIdlePeersNeitherSilencesTheChannelNorRunsItOutOfDescriptors)
{
    const DescriptorLimit limit(256);
    auto scheduler = std::make_shared<FakeScheduler>();
    InstanceServer server(&InstanceServer::peerUid, scheduler);
    ASSERT_TRUE(server.listen(folder, 4747));
    QSignalSpy received(&server, &InstanceServer::messageReceived);

    IdlePeers flood(server.socketPath(), 3000);
    ASSERT_GT(flood.pid, 0);
    flood.start();
    const std::optional<int> connected = flood.waitUntilConnected();
    ASSERT_TRUE(connected);
    EXPECT_GT(*connected, 2000);

    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(QFile::exists(server.socketPath()));
    EXPECT_LE(server.waitingPeers(), InstanceServer::kMaxWaitingPeers);
    const InstanceMessage open{InstanceMessage::Kind::open, {QUrl(QStringLiteral("orvane://buy?q=socks"))}};
    EXPECT_EQ(sendFromThread(folder, 4747, open), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }, 30s));
    if (received.count() == 1) {
        EXPECT_EQ(received.first().first().value<InstanceMessage>(), open);
    }
}

// Stopped listening, the server listens again at its next check, at the same place.
TEST_F(Channel, AServerThatStoppedListeningListensAgain)
{
    const InstanceMessage reopen{InstanceMessage::Kind::reopen, {}};
    for (const bool outOfDescriptors : {false, true}) {
        SCOPED_TRACE(outOfDescriptors ? "an accept failed for want of descriptors" : "its socket file was removed");
        auto scheduler = std::make_shared<FakeScheduler>();
        InstanceServer server(&InstanceServer::peerUid, scheduler);
        ASSERT_TRUE(server.listen(folder, 4848));
        const QString path = server.socketPath();
        QSignalSpy received(&server, &InstanceServer::messageReceived);

        if (outOfDescriptors) {
            // Every descriptor taken, then a peer connects: the accept fails.
            IdlePeers peer(path, 1);
            ASSERT_GT(peer.pid, 0);
            const DescriptorLimit limit(128);
            std::vector<int> taken;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
            peer.start();
            EXPECT_TRUE(waitUntil([&] { return !server.isListening(); }, 30s));
            for (const int fd : taken)
                ::close(fd);
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        EXPECT_NE(sendFromThread(folder, 4848, reopen), std::nullopt);

        scheduler->advance(InstanceServer::kListeningCheckInterval);
        EXPECT_TRUE(server.isListening());
        EXPECT_EQ(server.socketPath(), path);
        EXPECT_EQ(sendFromThread(folder, 4848, reopen), std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }, 30s));
    }
}

TEST(InstanceMessageFrames, RoundTripAndRejects)
{
    const InstanceMessage open{InstanceMessage::Kind::open, {QUrl(QStringLiteral("orvane://buy?q=a%20b"))}};
    const QByteArray frame = InstanceChannel::encode(open);
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - 4));
    EXPECT_EQ(InstanceChannel::decode(frame.mid(4)), open);
    for (const QByteArray& payload : {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"message":"open"})"),
                                      QByteArray(R"({"message":"open","urls":[1]})"), QByteArray(R"({})")})
        EXPECT_EQ(InstanceChannel::decode(payload), std::nullopt) << payload.constData();
}

} // namespace
} // namespace orvane
