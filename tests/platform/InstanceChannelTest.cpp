#include "platform/InstanceChannel.h"

#include "WaitUntil.h"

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

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    QObject::connect(&server, &InstanceServer::messageReceived, [&](const InstanceMessage& m) { received << m; });

    const InstanceMessage open{InstanceMessage::Kind::open,
                               {QUrl(QStringLiteral("orvane://buy?q=socks%20%26%20shoes")),
                                QUrl(QStringLiteral("orvane://graph"))}};
    EXPECT_EQ(sendFromThread(folder, 4242, open), std::nullopt);
    EXPECT_EQ(sendFromThread(folder, 4242, InstanceMessage{InstanceMessage::Kind::reopen, {}}), std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.at(0), open);
    EXPECT_EQ(received.at(1).kind, InstanceMessage::Kind::reopen);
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
