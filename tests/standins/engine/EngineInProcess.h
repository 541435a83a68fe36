/*
 * Lets a test drive the engine service by direct calls, with no process or socket in between.
 * SetUp() calls open(), which builds the service that later requests use. post(), get() and
 * refresh() shape their input for call(), which hands one request to the service and returns its
 * reply; requestCode(), verify() and signIn() chain these into a full sign-in. They need a live
 * m_service, so after rewindSchemaBefore() a test must call open() before it sends anything.
 */
#pragma once

#include "EngineTestKit.h"

#include "BuildPaths.h"
#include "EngineService.h"
#include "EngineStore.h"

#include "CapturingLog.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

namespace orvane::engine::test {

inline constexpr const char* kAnonKey = "test-anon-key";

// Reads the middle part of a header.payload.signature token and does not check the signature. A
// token without a dot has no second part, so the result is an empty object.
inline QJsonObject claimsOf(const QString& token)
{
    const QByteArray payload = token.toLatin1().split('.').value(1);
    return QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding)).object();
}

struct Tokens {
    QString access;
    QString refresh;
};

// The engine in-process over a temporary database, with time under the test's control.
class EngineInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open();
    }

    QString dbPath() const { return m_dir.filePath(QStringLiteral("engine.sqlite")); }

    void open()
    {
        // The old service goes first, so that it no longer holds the database file when the store
        // is opened again. If the open fails, the assertion leaves this method with m_service
        // still null.
        m_service.reset();
        auto store = EngineStore::open(dbPath());
        ASSERT_TRUE(store.has_value()) << store.error().message.toStdString();
        EngineConfig config;
        config.dataDir = m_dir.path();
        config.anonKey = QString::fromLatin1(kAnonKey);
        config.accessTokenLifetime = 3600;
        m_service = std::make_unique<EngineService>(config, std::move(*store), m_clock);
    }

    // Closes the service and makes its database one of the version before the step that created `table`, as an
    // older engine left it.
    void rewindSchemaBefore(const QString& table)
    {
        m_service.reset();
        ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), table));
    }

    EngineReply call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                     const QHash<QByteArray, QByteArray>& headers = {})
    {
        EngineRequest r;
        r.method = method;
        // Without a question mark q is -1, and left(-1) returns the whole string, so the path is
        // complete and the query stays empty. For "/a?b=1", q is 2, the path is "/a" and the query
        // "b=1".
        const qsizetype q = pathAndQuery.indexOf(u'?');
        r.path = pathAndQuery.left(q);
        if (q >= 0)
            r.query = QUrlQuery(pathAndQuery.mid(q + 1));
        r.headers = headers;
        r.body = body;
        return m_service->handle(r);
    }

    EngineReply post(const QString& path, const QJsonObject& body, const QHash<QByteArray, QByteArray>& headers = {})
    {
        return call("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

    EngineReply get(const QString& path, const QString& accessToken)
    {
        return call("GET", path, {}, {{"authorization", "Bearer " + accessToken.toLatin1()}});
    }

    EngineReply refresh(const QString& refreshToken, const QByteArray& apikey = kAnonKey)
    {
        return post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                    {{QStringLiteral("refresh_token"), refreshToken}}, {{"apikey", apikey}});
    }

    QString requestCode(const QString& email)
    {
        // The reply is checked for its status alone; the code itself is picked up from the data
        // folder.
        const EngineReply r = post(QStringLiteral("/auth/supabase/login"), {{QStringLiteral("email"), email}});
        EXPECT_EQ(r.status, 200);
        return signInCodeIn(m_dir.path());
    }

    EngineReply verify(const QString& email, const QString& code)
    {
        return post(QStringLiteral("/auth/supabase/verify-otp"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("token"), code}});
    }

    Tokens signIn(const QString& email)
    {
        const EngineReply r = verify(email, requestCode(email));
        EXPECT_EQ(r.status, 200);
        return {r.json().value(QStringLiteral("access_token")).toString(),
                r.json().value(QStringLiteral("refresh_token")).toString()};
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the service
    // that keeps a database in it.
    QTemporaryDir m_dir;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::unique_ptr<EngineService> m_service;
    CapturingLog m_log;
};

inline void expectError(const EngineReply& r, int status, const QString& code)
{
    EXPECT_EQ(r.status, status);
    const QJsonObject body = r.json();
    EXPECT_EQ(body.value(QStringLiteral("error")).toString(), code);
    EXPECT_FALSE(body.value(QStringLiteral("detail")).toString().isEmpty());
    // The request id reaches the app through either the header or the body.
    EXPECT_FALSE(r.header("X-Request-ID").isEmpty());
    EXPECT_EQ(body.value(QStringLiteral("request_id")).toString().toLatin1(), r.header("X-Request-ID"));
}

} // namespace orvane::engine::test
