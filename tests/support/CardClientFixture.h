#pragma once

// A started client over a fake API server and fake time, for the card polling and notification response tests
// (link orvane_app).

#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane::testing {

inline const QString kCardUser1 = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
inline const QString kCardUser2 = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

inline const QByteArray kRackPoll = "/api/v1/commerce/rack/poll";
inline const QByteArray kAskPoll = "/api/v1/commerce/asks/poll";
inline const QByteArray kRestockPoll = "/api/v1/commerce/restock/poll";
inline const QByteArray kRestockMute = "/api/v1/commerce/restock/mute";

inline RackCard rackCard(const QString& id)
{
    RackCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g-") + id;
    card.text = QStringLiteral("Buy ") + id;
    card.productQuery = id;
    card.quantity = 1;
    card.source = QStringLiteral("overlay");
    return card;
}

inline AskCard askCard(const QString& id, qint64 askedAtMs = 1000)
{
    AskCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g-") + id;
    card.text = QStringLiteral("Get ") + id;
    card.askedAtMs = askedAtMs;
    return card;
}

inline RestockCard restockCard(const QString& id, const QString& productKey)
{
    RestockCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g-") + id;
    card.text = QStringLiteral("Reorder ") + productKey;
    card.productKey = productKey;
    card.productName = productKey.toUpper();
    card.currency = QStringLiteral("USD");
    card.expectedIntervalDays = 30;
    return card;
}

// The reply of a card poll with `cards` (a restock reply carries "created" too).
template <class Card>
FakeHttpServer::Reply pollReply(const QList<Card>& cards)
{
    QJsonArray list;
    for (const Card& card : cards)
        list.append(card.encode());
    QJsonObject body{{QStringLiteral("cards"), list}};
    if constexpr (std::is_same_v<Card, RestockCard>)
        body.insert(QStringLiteral("created"), 0);
    return FakeHttpServer::Reply::json(200, body);
}

class CardClientFixture : public ::testing::Test {
protected:
    TempHome home;
    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::unique_ptr<EngineClient> client;
    // Runs once, right after the next session read of the latest environment: a reply's read on arrival.
    std::function<void()> afterNextSessionRead;
    int environments = 0;
    // A reply that arrives after the test (a later test of the same program runs the loop) still reads the
    // session on arrival, without this fixture.
    std::shared_ptr<int> alive = std::make_shared<int>();

    // The live wiring with fake time, a bare bundle (no notifications) and the test's session hook.
    EngineClientEnvironment environment()
    {
        EngineClientEnvironment env = EngineClientEnvironment::live();
        env.scheduler = scheduler;
        env.clock = clock;
        // A client of an earlier environment (one reset while its requests were out) never takes the hook.
        env.loadSession = [this, fixture = std::weak_ptr<int>(alive), generation = ++environments] {
            auto snapshot = loadSessionSnapshot();
            if (!fixture.expired() && generation == environments) {
                if (auto then = std::exchange(afterNextSessionRead, nullptr))
                    then();
            }
            return snapshot;
        };
        env.bundleIdentifier = [] { return std::optional<QString>(); };
        env.systemTimeZone = [] { return QTimeZone::utc(); };
        // Outreach has tests of its own; its requests here would read the session between a card reply's two reads.
        env.hooks.refreshOutreach = nullptr;
        return env;
    }

    static QString token(const QString& subject)
    {
        JwtBuilder jwt;
        jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
            .sub(subject)
            .exp(QDateTime::currentSecsSinceEpoch() + 3600);
        return jwt.token();
    }

    // Writes a session file with a new local session id, as a sign-in does.
    static void signIn(const QString& subject = kCardUser1)
    {
        const auto store = AuthSessionStore::standard();
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock.has_value());
        const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
        ASSERT_TRUE(store.writeSnapshot({token(subject), QStringLiteral("refresh"), uuid(), uuid()}).has_value());
    }

    static void signOut()
    {
        const auto store = AuthSessionStore::standard();
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock.has_value());
        auto current = store.readSnapshot();
        ASSERT_TRUE(current.has_value());
        ASSERT_TRUE(store.clear(*current).has_value());
    }

    void answerHealthy()
    {
        server.setHandler("GET", "/health", [](const auto&) {
            return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
        });
        server.setHandler("GET", "/status",
                          [](const auto&) { return FakeHttpServer::Reply::json(200, QJsonObject()); });
    }

    // A signed-in client that has seen one healthy reply, without the schedule or the kick's polls.
    void startConnected()
    {
        signIn();
        answerHealthy();
        auto env = environment();
        env.hooks.pollCards = nullptr;
        client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);
        client->checkHealth();
        ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    }

    int cardPolls() const
    {
        return server.hits("POST", kRackPoll) + server.hits("POST", kAskPoll) + server.hits("POST", kRestockPoll);
    }

    // Gives earlier requests their turn: one request of its own, waited for. Before a check that nothing was sent.
    void fence()
    {
        bool done = false;
        client->requestJSON(QStringLiteral("GET"), QStringLiteral("/fence"), std::nullopt, RequestTimeout::s10, false,
                            {}, [&done](RequestOutcome<QJsonObject>) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
};

} // namespace orvane::testing
