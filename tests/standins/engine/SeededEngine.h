/*
 * Gives tests an engine that runs in the test's own process, so requests are plain calls to the
 * service's handler with no socket between. Setup opens a database in a temporary folder, loads
 * the demo seed and starts a session, whose access token the request helpers then send. Time comes
 * from a fake clock that the tests hold as well.
 */
#pragma once

#include "BuildPaths.h"
#include "EngineService.h"
#include "EngineStore.h"
#include "EngineTestKit.h"
#include "Seed.h"

#include "FakeClock.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvane::engine::test {

// Must name an account in the demo seed, or the lookup in SetUp fails every test built on this
// fixture.
inline const QString kDemoEmail = QStringLiteral("demo@nembry.test");

// The engine in-process on a database of its own, with the demo seed and a signed-in demo account.
class SeededEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open();
        seed();
        auto user = m_service->store().userByEmail(kDemoEmail);
        // The result is nested: the outer value says the lookup worked, the inner one that there
        // is such an account.
        ASSERT_TRUE(user.has_value() && user->has_value());
        auto tokens = m_service->startSession(**user);
        ASSERT_TRUE(tokens.has_value());
        m_access = tokens->accessToken;
    }

    QString dbPath() const { return m_dir.filePath(QStringLiteral("engine.sqlite")); }

    // Opens the database again, as a new start of the engine does.
    void open()
    {
        // Lets go of the running service before the same file is opened again. The folder, clock
        // and access token are kept, so a test can call this midway and go on with the stored
        // data.
        m_service.reset();
        auto store = EngineStore::open(dbPath());
        ASSERT_TRUE(store.has_value()) << store.error().message.toStdString();
        EngineConfig config;
        config.dataDir = m_dir.path();
        config.anonKey = QStringLiteral("anon");
        m_service = std::make_unique<EngineService>(config, std::move(*store), m_clock);
    }

    void seed()
    {
        auto loaded = loadSeed(m_service->store(), demoSeedPath(), m_clock->now().toSecsSinceEpoch());
        ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    }

    // `target` is the path with any query, as sent.
    EngineReply send(const QByteArray& method, const QString& target, const QByteArray& body = {}, bool signedIn = true)
    {
        EngineRequest r;
        r.method = method;
        // "/runs?limit=5" becomes the path "/runs" and the query "limit=5"; without a "?" the
        // query is empty.
        r.path = target.section(u'?', 0, 0);
        r.query = QUrlQuery(target.section(u'?', 1));
        r.body = body;
        if (signedIn)
            r.headers.insert("authorization", "Bearer " + m_access.toLatin1());
        return m_service->handle(r);
    }

    EngineReply send(const QByteArray& method, const QString& target, const QJsonObject& body)
    {
        return send(method, target, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    EngineReply post(const QString& path, const QByteArray& body = "{}", bool signedIn = true)
    {
        return send("POST", path, body, signedIn);
    }

    EngineReply post(const QString& path, const QJsonObject& body) { return send("POST", path, body); }

    // Declared before the service so that it is destroyed after it: the folder is removed only
    // once the service is gone.
    QTemporaryDir m_dir;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::unique_ptr<EngineService> m_service;
    QString m_access;
};

} // namespace orvane::engine::test
