#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The real engine program on a free loopback port, with its database in a temporary folder.
class EngineProgram {
public:
    ~EngineProgram() { stop(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane-engine"),
                        {"--port", "0", "--db", m_dir.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                         QStringLiteral(ORVANE_SOURCE_DIR "/standins/engine/seed/demo.json")});
        if (!m_process.waitForStarted(10000))
            return false;
        waitUntil([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, 15s);
        const QString first = QString::fromUtf8(m_process.readLine()).trimmed();
        const auto match = QRegularExpression("^listening on (http://127\\.0\\.0\\.1:\\d+)$").match(first);
        m_baseURL = match.captured(1);
        return match.hasMatch();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    const QString& baseURL() const { return m_baseURL; }

    QJsonObject post(const QString& path, const QJsonObject& body)
    {
        QNetworkRequest request(QUrl(m_baseURL + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = m_nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        waitUntil([reply] { return reply->isFinished(); }, 10s);
        const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return out;
    }

    // Signs in with the one-time code the engine leaves in its data folder.
    std::pair<QString, QString> signIn(const QString& email)
    {
        post("/auth/supabase/login", {{"email", email}});
        QFile codeFile(m_dir.filePath("sign-in-code.json"));
        codeFile.open(QIODevice::ReadOnly);
        const QString code = QJsonDocument::fromJson(codeFile.readAll()).object().value("code").toString();
        const QJsonObject session = post("/auth/supabase/verify-otp", {{"email", email}, {"token", code}});
        return {session.value("access_token").toString(), session.value("refresh_token").toString()};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QNetworkAccessManager m_nam;
    QString m_baseURL;
};

TEST(EngineClientEndToEndTest, SignedInClientFollowsTheRealEngine)
{
    TempHome home;
    EngineProgram engine;
    ASSERT_TRUE(engine.start());
    const auto [access, refresh] = engine.signIn("demo@nembry.test");
    ASSERT_FALSE(access.isEmpty());
    ASSERT_TRUE(AuthSessionStore::standard().saveSignIn(access, refresh, std::nullopt).has_value());

    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.scheduler = scheduler;
    env.clock = clock;
    EngineClient client(engine.baseURL(), true, false, env);

    EXPECT_TRUE(client.isAuthenticated());
    EXPECT_EQ(client.signedInEmail(), QStringLiteral("demo@nembry.test"));
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && client.connectedSources().size() == 7; }));
    EXPECT_EQ(client.engineState(), EngineState::running());

    // The 30-second tick brings the decoded status.
    scheduler->advance(30s);
    ASSERT_TRUE(waitUntil([&] { return client.status().has_value(); }));
    const EngineStatus& status = *client.status();
    EXPECT_FALSE(status.version.isEmpty());
    EXPECT_EQ(status.openSuggestions, 0);
    EXPECT_EQ(status.sourcesConnected, (QStringList{"imessage", "whatsapp", "gmail:demo@nembry.test"}));
    QStringList connected;
    for (const auto& source : client.connectedSources()) {
        if (source.isConnected)
            connected.append(source.displayName);
    }
    EXPECT_EQ(connected, (QStringList{"iMessage", "WhatsApp", "Gmail"}));

    // With the engine gone the next tick finds nothing, and a call says so in the user's words.
    engine.stop();
    scheduler->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return client.error().has_value(); }));
    EXPECT_EQ(client.error(), QStringLiteral("Cannot reach cloud server"));
    EXPECT_EQ(client.engineState(), EngineState::offline());
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.status().has_value()); // the last status stays

    std::optional<RequestOutcome<QJsonObject>> outcome;
    client.requestJSON("GET", "/version", std::nullopt, RequestTimeout::s3, false, {},
                       [&](RequestOutcome<QJsonObject> o) { outcome = std::move(o); });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(description(outcome->error()), QStringLiteral("Engine is not running"));
}

} // namespace
} // namespace orvane
