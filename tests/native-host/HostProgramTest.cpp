/*
 * Starts the built native messaging host as a child process and checks what it sends back over its
 * standard streams. The tests build an input of framed JSON bodies, pass it to runHost, and look
 * at the parsed replies, the exit code and any leftover bytes. The whole input is written at once
 * and the pipe then closed, so a run also covers how the host stops at end of input. The last test
 * adds a session bus with a fake secret service on it, to see how a locked keyring is reported.
 */
#include "FakeSecretService.h"
#include "IsolatedBus.h"
#include "TempHome.h"

#include "BuildPaths.h"

#include "NativeMessaging.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstring>

using namespace orvane;

namespace {

QByteArray framed(const QByteArray& body)
{
    // value() throws when frame gives no result, so a body that cannot be framed fails the test
    // here.
    return NativeMessaging::frame(body).value();
}

// Gives the four length bytes in the machine's own byte order, as native messaging has them, with
// no body. A test can so announce 100 bytes and send only five.
QByteArray lengthOnly(quint32 n)
{
    QByteArray b(4, Qt::Uninitialized);
    std::memcpy(b.data(), &n, 4);
    return b;
}

struct HostRun {
    int exitCode = -1;
    QList<QJsonObject> replies;
    QByteArray rest; // bytes after the last whole frame
};

// Runs the real host with `input` on its standard input, on the session bus at `bus` when one is given.
HostRun runHost(const QStringList& arguments, const QByteArray& input, const QString& bus = {})
{
    // Built before the process object and so destroyed after it: it is there for the child's whole
    // life.
    TempHome home;
    QProcess p;
    if (!bus.isEmpty()) {
        // A process environment replaces the inherited one as a whole, so the bus address is added
        // to a copy of the system's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        p.setProcessEnvironment(environment);
    }
    p.start(buildNativeHostPath(), arguments);
    EXPECT_TRUE(p.waitForStarted(10'000));
    p.write(input);
    // Gives the host its end of input. With the pipe left open it could go on waiting for a next
    // frame until the wait below times out.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(20'000));
    HostRun run;
    run.exitCode = p.exitCode();
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
    QByteArray out = p.readAllStandardOutput();
    qsizetype at = 0;
    // Near the end mid returns fewer than n bytes, then none. Moving by the size really returned
    // keeps the position within the output.
    const auto read = [&](qsizetype n) {
        const QByteArray chunk = out.mid(at, n);
        at += chunk.size();
        return chunk;
    };
    // The result has two layers: the loop ends when the outer one is empty and breaks when the
    // inner one is, so **body is reached only with bytes in hand.
    while (auto body = NativeMessaging::next(read)) {
        if (!*body)
            break;
        // A body that is no JSON object is added as an empty one, so it still counts as a reply
        // and fails on its fields.
        run.replies.append(QJsonDocument::fromJson(**body).object());
    }
    run.rest = out.mid(at);
    return run;
}

const QByteArray kRequest = R"({"id":"r1","type":"card.get"})";
const QByteArray kSecond = R"({"id":"r2","type":"profile.get"})";

} // namespace

TEST(HostProgram, LoopAndExitCodes)
{
    // Broken input ends the loop without an error code. Requests before the broken frame keep
    // their replies, while the frame itself gets none. An empty body is a whole frame, so it is
    // answered.
    const struct {
        const char* name;
        QByteArray input;
        int replies;
    } cases[] = {
        {"empty input", QByteArray(), 0},
        {"cut length", QByteArray(3, '\x01'), 0},
        {"cut body after one request", framed(kRequest) + lengthOnly(100) + "{\"id\"", 1},
        {"announces more than the limit", framed(kRequest) + lengthOnly(65'537) + QByteArray(100, ' '), 1},
        {"empty body", framed(QByteArray()), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = runHost({}, c.input);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.replies.size(), c.replies);
        EXPECT_TRUE(run.rest.isEmpty());
    }
    EXPECT_EQ(runHost({}, framed(QByteArray())).replies.value(0).value(QStringLiteral("error")).toString(),
              QStringLiteral("bad_request"));
}

// Over the real pipes: a request with an escaped lone surrogate is refused as no JSON, and the next one is answered.
TEST(HostProgram, AnEscapedLoneSurrogateIsNoJson)
{
    // The raw string keeps the backslash, so the host receives the escape as six characters and
    // has to judge it itself.
    const HostRun run = runHost({}, framed(R"({"id":"r\ud800","type":"card.get"})") + framed(kSecond));
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.replies.size(), 2);
    EXPECT_EQ(run.replies[0].value(QStringLiteral("error")).toString(), QStringLiteral("bad_request"));
    EXPECT_EQ(run.replies[0].value(QStringLiteral("id")).toString(), QString());
    EXPECT_EQ(run.replies[1].value(QStringLiteral("id")).toString(), QStringLiteral("r2"));
}

TEST(HostProgram, AnswersInOrderAndRefusesAnUnknownCaller)
{
    const HostRun run = runHost({}, framed(kRequest) + framed(kSecond));
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.replies.size(), 2);
    EXPECT_EQ(run.replies[0].value(QStringLiteral("id")).toString(), QStringLiteral("r1"));
    EXPECT_EQ(run.replies[1].value(QStringLiteral("id")).toString(), QStringLiteral("r2"));
    for (const QJsonObject& r : run.replies)
        EXPECT_EQ(r.value(QStringLiteral("error")).toString(), QStringLiteral("caller_not_allowed"));

    const HostRun stranger = runHost({QStringLiteral("chrome-extension://someoneelse/")}, framed(kRequest));
    EXPECT_EQ(stranger.replies.value(0).value(QStringLiteral("error")).toString(),
              QStringLiteral("caller_not_allowed"));

    // The body at the request limit is read and answered.
    QByteArray big = R"({"id":"big","type":"card.get","pad":")";
    // The text so far has 37 bytes and the closing quote and brace take 2, so 65'497 letters bring
    // the body to exactly 65'536.
    big += QByteArray(65'536 - big.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), 65'536);
    const HostRun limit = runHost({}, framed(big));
    EXPECT_EQ(limit.replies.value(0).value(QStringLiteral("id")).toString(), QStringLiteral("big"));
}

// Chrome waits for the host's answer, and nobody would see a prompt the host brought up: on a locked keyring it asks
// the user nothing and answers at once that the keyring cannot be read, as it always has.
TEST(HostProgram, ALockedKeyringIsAnsweredAtOnceWithoutAPrompt)
{
    orvane::testing::IsolatedBus bus;
    ASSERT_FALSE(bus.problem()) << bus.problem()->toStdString();
    orvane::testing::FakeSecretService secrets(bus.address());
    ASSERT_TRUE(secrets.serving());
    secrets.setLocked(true);

    // The accepted origin gets the request past the caller check, so the refusal below comes from
    // the keyring.
    const HostRun run = runHost({QStringLiteral(ORVANE_TEST_EXTENSION_ORIGIN)}, framed(kSecond), bus.address());
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.replies.size(), 1);
    EXPECT_EQ(run.replies[0].value(QStringLiteral("id")).toString(), QStringLiteral("r2"));
    EXPECT_EQ(run.replies[0].value(QStringLiteral("error")).toString(), QStringLiteral("keychain_unavailable"));
    EXPECT_EQ(secrets.state().promptsShown, 0);
    EXPECT_TRUE(secrets.state().locked);
}
